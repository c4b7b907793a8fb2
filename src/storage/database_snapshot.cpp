#include "storage/database_snapshot.h"

#include <string>
#include <system_error>

#include <fmt/core.h>

#include "storage/sqlite_copy.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/text.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/posix_files.h"
#include "platform/private_directory.h"

namespace hl {
namespace {

std::string local_time_stamp() {
    const LocalTime now = local_time_now();
    const std::tm& local = now.fields;
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{:06}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec, now.micros);
}

// Where the failure being answered is the caller's: a file that can't be removed only stays.
void remove_quietly(const std::filesystem::path& path) {
    try {
        remove_file_if_exists(path);
    } catch (const AppError&) {
    }
}

}  // namespace

std::filesystem::path snapshot_app_database(const AppPaths& paths, std::string_view reason) {
    const std::filesystem::path directory = paths.backups_dir / "database";
    make_directories(directory);
    const std::filesystem::path copy =
        directory / ("zereze-" + local_time_stamp() + "-" + slugify(reason, "backup") + ".sqlite");
    try {
        copy_sqlite_database(paths.db_path, copy, paths.waits.copy_busy);
    } catch (const AppError&) {
        // Half a copy is no way back; the name is this call's own (its time to the microsecond).
        remove_quietly(copy);
        throw;
    }
    return copy;
}

DatabaseCopy::DatabaseCopy(const AppPaths& paths, std::string_view reason)
    : made_folder_(!is_directory_at(paths.backups_dir / "database")) {
    try {
        path_ = snapshot_app_database(paths, reason);
        sha256_ = sha256_file_hex(path_);
    } catch (const AppError&) {
        if (!path_.empty()) remove_quietly(path_);
        if (made_folder_) (void)platform::remove_empty_directory(paths.backups_dir / "database");
        throw;
    }
}

DatabaseCopy::~DatabaseCopy() {
    if (kept_) return;
    // Nothing can be answered from here: the write's own failure is the answer, and a copy that can't be
    // removed only stays, as every copy did before.
    try {
        if (sha256_file_hex(path_) != sha256_) return;  // written since: no longer ours alone
    } catch (const AppError&) {
        return;  // what can't be read is kept
    }
    remove_quietly(path_);
    if (made_folder_) (void)platform::remove_empty_directory(path_.parent_path());
}

}  // namespace hl
