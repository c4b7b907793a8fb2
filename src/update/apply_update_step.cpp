#include "update/apply_update_step.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <map>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/uuid.h"
#include "update/package_extract.h"
#include "update/update_status.h"
#include "util/app_error.h"

namespace hl {
namespace {

constexpr std::string_view kInstalled = "Update installed and Harborlite restarted";

// Detached in a session of its own, in its own directory, with this process's environment.
void start_program(const std::filesystem::path& executable) {
    platform::spawn_detached({.program = executable,
                              .environment = platform::environment_entries(),
                              .workdir = executable.parent_path(),
                              .new_session = true});
}

// Renames the new executable over the old one and starts it; on any failure the previous executable
// goes back in place and is started, and the first failure is raised again.
void replace_and_start(const std::filesystem::path& replacement, const std::filesystem::path& target,
                       const std::filesystem::path& previous) {
    const std::string new_bytes = read_file_bytes(replacement);
    try {
        // Through a sibling temporary file that keeps the target's mode: a running executable can't
        // be written in place, but it can be renamed over.
        write_file_atomic(target, new_bytes);
        start_program(target);
    } catch (const AppError&) {
        write_file_atomic(target, read_file_bytes(previous));
        start_program(target);
        throw;
    }
}

void remove_quietly(const std::filesystem::path& path) { (void)remove_guarded_file(path); }

}  // namespace

std::vector<std::string> apply_update_arguments(const ApplyUpdateOptions& options) {
    return {std::string(kApplyUpdateFlag),
            "--process-id", std::to_string(options.process_id),
            "--source", options.source.string(),
            "--target-exe", options.target_exe.string(),
            "--status", options.status.string(),
            "--version", options.version};
}

int apply_update(const ApplyUpdateOptions& options) {
    try {
        if (!platform::wait_for_process_end(options.process_id, options.wait_limit))
            throw AppError::message("Harborlite did not exit before the update timeout");
        const std::filesystem::path staging = options.source.parent_path() / ("staging-" + random_uuid_v4_hex());
        extract_update_package(options.source, staging);
        std::optional<std::filesystem::path> replacement = find_packaged_executable(staging);
        if (!replacement) throw AppError::message("Update archive does not contain Harborlite.exe");
        std::filesystem::path previous = options.target_exe;
        previous += ".previous";
        write_file_atomic(previous, read_file_bytes(options.target_exe));
        replace_and_start(*replacement, options.target_exe, previous);
        remove_quietly(previous);
        remove_quietly(options.source);
        (void)platform::remove_tree(staging);
        write_apply_step_status(options.status, true, kInstalled, options.version);
        return 0;
    } catch (const std::exception& error) {
        try {
            write_apply_step_status(options.status, false, error.what(), options.version);
        } catch (const std::exception& status_error) {
            std::fprintf(stderr, "%s\n", status_error.what());
        }
        return 1;
    }
}

std::optional<int> run_apply_update_mode(int argc, const char* const* argv) {
    if (argc < 2 || argv[1] != kApplyUpdateFlag) return std::nullopt;
    constexpr std::array<std::string_view, 5> kNames = {"--process-id", "--source", "--target-exe", "--status",
                                                        "--version"};
    std::map<std::string_view, std::string_view> values;
    bool readable = argc % 2 == 0;
    for (int i = 2; readable && i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        readable = std::ranges::find(kNames, name) != kNames.end() && !std::string_view(argv[i + 1]).empty() &&
                   values.emplace(name, argv[i + 1]).second;
    }
    ApplyUpdateOptions options;
    if (readable && values.size() == kNames.size()) {
        const std::string_view pid = values["--process-id"];
        auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), options.process_id);
        readable = error == std::errc() && end == pid.data() + pid.size() && options.process_id > 0;
        options.source = values["--source"];
        options.target_exe = values["--target-exe"];
        options.status = values["--status"];
        options.version = values["--version"];
    } else {
        readable = false;
    }
    if (!readable) {
        std::fprintf(stderr,
                     "usage: harborlite --apply-update --process-id PID --source PACKAGE --target-exe EXE"
                     " --status STATUS --version VERSION\n");
        return 2;
    }
    return apply_update(options);
}

}  // namespace hl
