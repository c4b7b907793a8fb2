/*
 * Records and looks up the commit token of a configuration change; the recording joins the
 * caller's open transaction, while the lookup opens its own connection.
 */
#include "storage/config_change_commits.h"

#include <SQLiteCpp/Statement.h>

#include "storage/app_db.h"

namespace hl {

void record_config_change_commit(SQLite::Database& db, const std::string& token) {
    sqlite_call([&] {
        // Deleting first leaves only the newest token, so an older one reads as not committed.
        db.exec("DELETE FROM config_change_commits");
        SQLite::Statement insert(db, "INSERT INTO config_change_commits (token) VALUES (:token)");
        insert.bind(":token", token);
        insert.exec();
    });
}

bool config_change_committed(const AppPaths& paths, const std::string& token) {
    auto db = open_app_db(paths);
    return sqlite_call([&] {
        SQLite::Statement query(db, "SELECT 1 FROM config_change_commits WHERE token = :token");
        query.bind(":token", token);
        return query.executeStep();
    });
}

}  // namespace hl
