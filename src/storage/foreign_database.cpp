#include "storage/foreign_database.h"

#include <sqlite3.h>

#include "storage/app_db.h"
#include "util/app_error.h"

namespace hl {
namespace {

std::unique_ptr<SQLite::Database> open_defensive(const std::string& name, int flags, int busy_timeout_ms) {
    auto db = sqlite_call([&] { return std::make_unique<SQLite::Database>(name, flags, busy_timeout_ms); });
    sqlite3* handle = db->getHandle();
    if (sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
        sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) != SQLITE_OK)
        throw AppError::sqlite(sqlite3_errmsg(handle));
    return db;
}

}  // namespace

std::unique_ptr<SQLite::Database> open_foreign_database(const std::filesystem::path& path, int busy_timeout_ms) {
    return open_defensive(path.string(), SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX, busy_timeout_ms);
}

std::unique_ptr<SQLite::Database> open_foreign_memory_database() {
    return open_defensive(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, 0);
}

}  // namespace hl
