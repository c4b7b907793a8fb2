#include "update/apply_update_step.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <map>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/posix_files.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/uuid.h"
#include "update/package_extract.h"
#include "update/update_status.h"
#include "util/app_error.h"
#include "util/hashing.h"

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

// `bytes` as a new file at `target` with `mode`, through a sibling ".<name>.<uuid>.tmp" (the name
// write_file_atomic gives, which the start-up tidying knows) renamed over it. A rename needs only the
// folder's rights: a read-only executable is replaced too, and keeps its mode. `placed` turns true at
// the rename, before the folder is flushed: a failing flush leaves the new file in place.
void place_file(const std::filesystem::path& target, std::string_view bytes, mode_t mode, bool& placed) {
    const std::filesystem::path temporary =
        target.parent_path() / ("." + target.filename().string() + "." + random_uuid_v4() + ".tmp");
    platform::FileDescriptor file = platform::create_new_file(temporary, mode);
    try {
        platform::write_all(file.get(), bytes);
        platform::sync_file(file.get());
        file.close();
        platform::rename_file(temporary, target);
    } catch (const AppError&) {
        (void)remove_guarded_file(temporary);
        throw;
    }
    placed = true;
    const std::filesystem::path folder = target.parent_path();
    platform::sync_directory(folder.empty() ? std::filesystem::path(".") : folder);
}

void remove_quietly(const std::filesystem::path& path) { (void)remove_guarded_file(path); }

// Held while this step runs, so the start-up tidying leaves alone what it still uses. Without the lock
// (another step holds it, say) this step goes on all the same.
std::optional<platform::FileDescriptor> lock_updates_directory(const std::filesystem::path& directory) {
    try {
        platform::FileDescriptor held = platform::open_directory(directory);
        if (platform::try_lock_exclusive(held)) return held;
    } catch (const AppError&) {
    }
    return std::nullopt;
}

// Puts the new executable in place, keeping the old one as `previous`, and starts it. Whatever fails
// after the program ended, the program is started again: the old one, put back by a rename when the new
// one was already in place.
void install_and_start(const ApplyUpdateOptions& options, const std::filesystem::path& staging,
                       const std::filesystem::path& previous) {
    bool replaced = false;
    try {
        extract_update_package(options.source, staging);
        std::optional<std::filesystem::path> replacement = find_packaged_executable(staging);
        if (!replacement) throw AppError::message("Update archive does not contain Harborlite.exe");
        const mode_t mode = platform::existing_file_mode(options.target_exe).value_or(0755);
        bool kept = false;
        place_file(previous, read_file_bytes(options.target_exe), mode, kept);
        const std::string new_program = read_file_bytes(*replacement);
        write_apply_step_replacing(options.status, options.version, sha256_hex(new_program));
        place_file(options.target_exe, new_program, mode, replaced);
        start_program(options.target_exe);
    } catch (const std::exception& error) {
        std::string message = error.what();
        try {
            if (replaced)
                platform::replace_file(previous, options.target_exe);
            else
                remove_quietly(previous);  // the old program never left its place
            start_program(options.target_exe);
        } catch (const AppError& restart) {
            message += "; Harborlite could not be started again: " + restart.text();
        }
        throw AppError::message(message);
    }
}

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
    const std::optional<platform::FileDescriptor> held = lock_updates_directory(options.source.parent_path());
    const std::filesystem::path staging = options.source.parent_path() / ("staging-" + random_uuid_v4_hex());
    std::filesystem::path previous = options.target_exe;
    previous += ".previous";
    try {
        if (!platform::wait_for_process_end(options.process_id, options.wait_limit))
            throw AppError::message("Harborlite did not exit before the update timeout");
        install_and_start(options, staging, previous);
    } catch (const std::exception& error) {
        (void)platform::remove_tree(staging);
        try {
            write_apply_step_status(options.status, false, error.what(), options.version);
        } catch (const std::exception& status_error) {
            std::fprintf(stderr, "%s\n", status_error.what());
        }
        return 1;
    }
    // The new version is installed and running: nothing from here on makes the update a failure.
    remove_quietly(previous);
    remove_quietly(options.source);
    (void)platform::remove_tree(staging);
    try {
        write_apply_step_status(options.status, true, kInstalled, options.version);
    } catch (const std::exception& status_error) {
        // The status still holds the program about to be placed; the next start finds it in place and
        // records the update as installed.
        std::fprintf(stderr, "%s\n", status_error.what());
    }
    return 0;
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
