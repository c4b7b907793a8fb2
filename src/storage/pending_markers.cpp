/*
 * Keeps, reads and drops markers in the pending_state_markers table of the program database. Each
 * call opens its own connection through open_app_db and runs one statement inside sqlite_call.
 * Writes use INSERT OR REPLACE, so a row that conflicts with the new one is replaced instead of
 * failing, and each write is stamped with the current time.
 */
#include "storage/pending_markers.h"

#include "storage/app_db.h"
#include "platform/clock.h"

namespace hl {

void keep_pending_marker(const AppPaths& paths, std::string_view key, std::string_view marker, std::string_view write_error) {
    auto db = open_app_db(paths);
    sqlite_call([&] {
        SQLite::Statement upsert(db,
                                 "INSERT OR REPLACE INTO pending_state_markers (key, marker, write_error, updated_at)"
                                 " VALUES (:key, :marker, :write_error, :updated_at)");
        upsert.bind(":key", std::string(key));
        upsert.bind(":marker", std::string(marker));
        upsert.bind(":write_error", std::string(write_error));
        upsert.bind(":updated_at", now_rfc3339());
        upsert.exec();
    });
}

std::optional<PendingMarker> load_pending_marker(const AppPaths& paths, std::string_view key) {
    auto db = open_app_db(paths);
    std::optional<PendingMarker> found;
    sqlite_call([&] {
        SQLite::Statement query(db, "SELECT marker, write_error FROM pending_state_markers WHERE key = :key");
        query.bind(":key", std::string(key));
        // Only the first matching row is read; when no row has the key, found stays empty.
        if (query.executeStep()) found = PendingMarker{column_text(query, 0), column_text(query, 1)};
    });
    return found;
}

void drop_pending_marker(const AppPaths& paths, std::string_view key) {
    auto db = open_app_db(paths);
    sqlite_call([&] {
        // A key with no marker deletes nothing and raises no error.
        SQLite::Statement remove(db, "DELETE FROM pending_state_markers WHERE key = :key");
        remove.bind(":key", std::string(key));
        remove.exec();
    });
}

}  // namespace hl
