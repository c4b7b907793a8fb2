#include "backups/sqlite_copy.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <thread>

#include <SQLiteCpp/Database.h>

#include "backups/backup_manifest.h"
#include "storage/app_db.h"
#include "util/app_error.h"
#include "platform/files.h"

namespace hl {
namespace {

constexpr int kPagesPerStep = 64;
constexpr auto kStepPause = std::chrono::milliseconds(10);
constexpr int kBusyTimeoutMs = 5000;

SQLite::Database open_copy_connection(const std::filesystem::path& path) {
    return sqlite_call([&] {
        return SQLite::Database(path.string(),
                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX,
                                kBusyTimeoutMs);
    });
}

// Whether SQLite refuses the file as a database although it starts with the header: a damaged header
// page that no program can use. Other failures (busy, locked) are left to the copy itself.
bool refused_as_database(const std::filesystem::path& path) {
    const SQLite::Database probe = open_copy_connection(path);
    return sqlite3_exec(probe.getHandle(), "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_NOTADB;
}

// A database file (or an empty file, which SQLite takes as an empty database) is written into; anything
// else in the way is removed, since no program can hold it open as a database. A damaged database is
// removed too, so a backup can still be restored over it.
void clear_destination(const std::filesystem::path& destination) {
    std::error_code error;
    if (!std::filesystem::exists(destination, error)) return;
    if (is_regular_file_at(destination)) {
        if (std::filesystem::file_size(destination, error) == 0 && !error) return;
        if (file_has_sqlite_header(destination) && !refused_as_database(destination)) return;
    }
    if (const std::error_code removed = remove_guarded_file(destination)) throw AppError::io(removed.value());
}

}  // namespace

void copy_sqlite_database(const std::filesystem::path& source, const std::filesystem::path& destination) {
    clear_destination(destination);
    SQLite::Database from = open_copy_connection(source);
    SQLite::Database to = open_copy_connection(destination);

    std::unique_ptr<sqlite3_backup, decltype(&sqlite3_backup_finish)> backup(
        sqlite3_backup_init(to.getHandle(), "main", from.getHandle(), "main"), &sqlite3_backup_finish);
    if (!backup) throw AppError::sqlite(sqlite3_errmsg(to.getHandle()));

    for (;;) {
        const int result = sqlite3_backup_step(backup.get(), kPagesPerStep);
        if (result == SQLITE_DONE) break;
        if (result == SQLITE_OK || result == SQLITE_BUSY || result == SQLITE_LOCKED) {
            std::this_thread::sleep_for(kStepPause);
            continue;
        }
        // The step's code is the error; the connection's own message may still describe an older call.
        throw AppError::sqlite(sqlite3_errstr(result));
    }
    const int finished = sqlite3_backup_finish(backup.release());
    if (finished != SQLITE_OK) throw AppError::sqlite(sqlite3_errmsg(to.getHandle()));
}

}  // namespace hl
