#include "storage/database_snapshot.h"

#include <string>
#include <system_error>

#include <fmt/core.h>

#include "storage/sqlite_copy.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/text.h"
#include "platform/clock.h"
#include "platform/private_directory.h"

namespace hl {
namespace {

std::string local_time_stamp() {
    const LocalTime now = local_time_now();
    const std::tm& local = now.fields;
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}-{:06}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec, now.micros);
}

}  // namespace

std::filesystem::path snapshot_app_database(const AppPaths& paths, std::string_view reason) {
    const std::filesystem::path directory = paths.backups_dir / "database";
    make_directories(directory);
    const std::filesystem::path copy =
        directory / ("zereze-" + local_time_stamp() + "-" + slugify(reason, "backup") + ".sqlite");
    copy_sqlite_database(paths.db_path, copy, paths.waits.copy_busy);
    return copy;
}

}  // namespace hl
