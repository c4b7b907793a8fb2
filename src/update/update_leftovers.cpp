/*
 * Cleans what a killed download or apply step leaves behind, and only when it gets the updates
 * directory's lock without waiting. Under the lock it removes partial downloads and staging
 * directories, the status file's temporaries, and leftovers beside the executable. It then settles
 * a status still marked waiting and, last, removes packages. The order matters:
 * record_interruption rewrites a waiting status before remove_packages reads it, so an interrupted
 * step's package goes in the same pass. Any AppError stops the rest until the next start.
 */
#include "update/update_leftovers.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/durable_files.h"
#include "platform/file_lock.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "platform/posix_files.h"
#include "platform/system_paths.h"
#include "update/update_status.h"
#include "util/app_error.h"
#include "util/json_fields.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

bool is_lower_hex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// "." + package name + "." + 32 hex digits + ".download", as the download names it.
bool is_partial_download(std::string_view name) {
    constexpr std::string_view kSuffix = ".download";
    // The minimum length of 43 keeps the dot index below it non-negative. The 32 characters before
    // ".download" must be lowercase hex, and the character before them a dot.
    if (!name.starts_with(".") || !name.ends_with(kSuffix) || name.size() < 1 + 1 + 32 + kSuffix.size()) return false;
    const std::string_view uuid = name.substr(name.size() - kSuffix.size() - 32, 32);
    return name[name.size() - kSuffix.size() - 33] == '.' && is_lower_hex(uuid);
}

bool is_staging_directory(std::string_view name) {
    constexpr std::string_view kPrefix = "staging-";
    // Exactly "staging-" followed by 32 lowercase hex digits.
    return name.starts_with(kPrefix) && name.size() == kPrefix.size() + 32 && is_lower_hex(name.substr(kPrefix.size()));
}

void tidy_updates_directory(const fs::path& updates_dir) {
    for (const platform::DirectoryEntry& entry : platform::list_directory_if_readable(updates_dir)) {
        const std::string name = entry.path.filename().string();
        if (is_partial_download(name))
            (void)remove_guarded_file(entry.path);
        else if (is_staging_directory(name))
            (void)platform::remove_tree(entry.path);
    }
}

void tidy_beside_executable(const fs::path& executable) {
    fs::path previous = executable;
    previous += ".previous";
    const fs::path folder = executable.parent_path();
    const std::string name = executable.filename().string();
    remove_stale_temporary_files(folder, name);
    remove_stale_temporary_files(folder, previous.filename().string());
    // When a ".previous" copy exists beside a present executable, it is a stale backup and is
    // removed. When the executable is missing, the copy is renamed back over it, and a failure is
    // left for the next start.
    if (!is_regular_file_at(previous)) return;
    if (is_regular_file_at(executable)) {
        (void)remove_guarded_file(previous);
    } else {
        try {
            platform::replace_file(previous, executable);
        } catch (const AppError&) {
        }
    }
}

// A step that ended before it recorded its outcome: the new version is installed where the executable
// holds the program the step recorded it was about to place.
void record_interruption(const fs::path& status_path, const fs::path& executable) {
    const Json status = read_json_or_default(status_path, Json::object());
    // Only an ok status still reading the waiting message is settled; any other status is left as
    // it is.
    if (!true_member(status, "ok") || string_member(status, "message") != kUpdateWaitingForReplacement) return;
    const std::string version = string_member(status, "version").value_or("");
    // The apply step writes this member just before placing the program. Without it the step never
    // got that far, so the outcome is recorded as interrupted.
    const auto placed = string_member(status, "newProgramSha256");
    bool installed = false;
    try {
        // A matching digest means the new program is already in place.
        installed = placed && is_regular_file_at(executable) && sha256_file_hex(executable) == *placed;
    } catch (const AppError&) {
        return;  // can't be told now; the next start tries again
    }
    if (installed)
        write_update_status(status_path, true, kUpdateInstalledInterrupted, version);
    else
        write_update_status(status_path, false, kUpdateInterrupted, version);
}

// Once no step waits for it, a package has nothing left to do: it failed, or was interrupted.
void remove_packages(const fs::path& updates_dir, const fs::path& status_path) {
    const Json status = read_json_or_default(status_path, Json::object());
    // While a step waits, the package is still needed. Otherwise only regular files whose names
    // end in lowercase ".zip" are removed.
    if (string_member(status, "message") == kUpdateWaitingForReplacement) return;
    for (const platform::DirectoryEntry& entry : platform::list_directory_if_readable(updates_dir)) {
        if (entry.type == platform::EntryType::File && entry.path.filename().string().ends_with(".zip"))
            (void)remove_guarded_file(entry.path);
    }
}

}  // namespace

fs::path update_target_executable(const UpdateSettings& settings) {
    return settings.executable.empty() ? platform::running_executable() : settings.executable;
}

void tidy_update_leftovers(const AppPaths& paths, const UpdateSettings& settings) {
    try {
        const platform::FileDescriptor updates = platform::open_directory(paths.updates_dir);
        // Another holder of the lock means an apply step is running, so nothing is touched.
        if (!platform::try_lock_exclusive(updates)) return;  // an apply step is at work
        tidy_updates_directory(paths.updates_dir);
        remove_stale_temporary_files(paths.update_status_path.parent_path(), paths.update_status_path.filename().string());
        const fs::path executable = update_target_executable(settings);
        tidy_beside_executable(executable);
        record_interruption(paths.update_status_path, executable);
        remove_packages(paths.updates_dir, paths.update_status_path);
    } catch (const AppError&) {
        // Tried again at the next start.
    }
}

}  // namespace hl
