#include "storage/pending_markers.h"

#include "storage/app_db.h"
#include "platform/clock.h"

namespace hl {

void keep_pending_marker(const AppPaths& paths, std::string_view key, std::string_view marker, std::string_view write_error) {
    auto db = open_app_db(paths);
    sqlite_call([&] {
        SQLite::Statement upsert(db,
                                 "INSERT OR REPLACE INTO pending_state_markers (key, marker, write_error, updated_at)"
                                 " VALUES (?1, ?2, ?3, ?4)");
        upsert.bind(1, std::string(key));
        upsert.bind(2, std::string(marker));
        upsert.bind(3, std::string(write_error));
        upsert.bind(4, now_rfc3339());
        upsert.exec();
    });
}

std::optional<PendingMarker> load_pending_marker(const AppPaths& paths, std::string_view key) {
    auto db = open_app_db(paths);
    std::optional<PendingMarker> found;
    sqlite_call([&] {
        SQLite::Statement query(db, "SELECT marker, write_error FROM pending_state_markers WHERE key = ?1");
        query.bind(1, std::string(key));
        if (query.executeStep()) found = PendingMarker{column_text(query, 0), column_text(query, 1)};
    });
    return found;
}

void drop_pending_marker(const AppPaths& paths, std::string_view key) {
    auto db = open_app_db(paths);
    sqlite_call([&] {
        SQLite::Statement remove(db, "DELETE FROM pending_state_markers WHERE key = ?1");
        remove.bind(1, std::string(key));
        remove.exec();
    });
}

}  // namespace hl
