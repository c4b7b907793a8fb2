/*
 * Runs each statement on managed_mcp_servers through sqlite_call: an upsert, an insert-if-absent,
 * reads by home or by id, and a rekeying pass. Both writers share one INSERT text and one binder,
 * so their columns stay in step. The rekey parks every row under a temporary id before giving it
 * its new one.
 */
#include "skills/mcp_server_store.h"

#include <set>

#include <SQLiteCpp/Statement.h>

#include "storage/app_db.h"
#include "util/path_text.h"

namespace hl {
namespace {

// bind_row fills the named parameters for both writers, and each caller appends its own ON
// CONFLICT clause.
constexpr const char* kInsertRow =
    "INSERT INTO managed_mcp_servers (id,name,server_config,enabled,codex_home,updated_at)"
    " VALUES (:id,:name,:server_config,:enabled,:codex_home,:updated_at)";

void bind_row(SQLite::Statement& statement, const McpServerRow& row, std::string_view now) {
    statement.bind(":id", row.id);
    statement.bind(":name", row.name);
    statement.bind(":server_config", row.server_config);
    // enabled is stored as 0 or 1. The home is stored as its path text, the same form
    // select_mcp_servers_of binds when it filters.
    statement.bind(":enabled", row.enabled ? 1 : 0);
    statement.bind(":codex_home", path_text(row.codex_home));
    statement.bind(":updated_at", std::string(now));
}

}  // namespace

void save_mcp_server_rows(SQLite::Database& db, const std::vector<McpServerRow>& rows, std::string_view now) {
    sqlite_call([&] {
        SQLite::Statement upsert(db, std::string(kInsertRow) +
                                         " ON CONFLICT(id) DO UPDATE SET name=excluded.name,"
                                         "server_config=excluded.server_config,enabled=excluded.enabled,"
                                         "codex_home=excluded.codex_home,updated_at=excluded.updated_at");
        for (const McpServerRow& row : rows) {
            // reset lets the one prepared statement run again for the next row, and bind_row then
            // sets every parameter anew.
            upsert.reset();
            bind_row(upsert, row, now);
            upsert.exec();
        }
    });
}

bool insert_new_mcp_server_row(SQLite::Database& db, const McpServerRow& row, std::string_view now) {
    return sqlite_call([&] {
        SQLite::Statement insert(db, std::string(kInsertRow) + " ON CONFLICT(id) DO NOTHING");
        bind_row(insert, row, now);
        // exec returns the number of rows changed: 1 when inserted, 0 when DO NOTHING met an
        // existing id.
        return insert.exec() == 1;
    });
}

std::vector<StoredMcpServer> select_mcp_servers_of(SQLite::Database& db, const std::filesystem::path& codex_home) {
    return sqlite_call([&] {
        std::vector<StoredMcpServer> servers;
        SQLite::Statement query(db,
                                "SELECT name,server_config,enabled FROM managed_mcp_servers WHERE codex_home=:codex_home"
                                " ORDER BY name,updated_at DESC");
        query.bind(":codex_home", path_text(codex_home));
        while (query.executeStep())
            servers.push_back({column_text(query, 0), column_text(query, 1), column_bool(query, 2)});
        return servers;
    });
}

std::optional<StoredMcpServer> select_mcp_server_row(SQLite::Database& db, std::string_view id) {
    return sqlite_call([&]() -> std::optional<StoredMcpServer> {
        SQLite::Statement query(db, "SELECT name,server_config,enabled FROM managed_mcp_servers WHERE id=:id");
        query.bind(":id", std::string(id));
        if (!query.executeStep()) return std::nullopt;
        return StoredMcpServer{column_text(query, 0), column_text(query, 1), column_bool(query, 2)};
    });
}

void rekey_mcp_server_rows(SQLite::Database& db,
                           const std::function<std::string(const std::filesystem::path&, std::string_view)>& id_of) {
    sqlite_call([&] {
        struct Row {
            std::string id;
            std::string codex_home;
            std::string name;
        };
        std::vector<Row> rows;
        // All rows are read before any update, newest first with id breaking ties, so the first
        // row met for a new id is the one that keeps it.
        SQLite::Statement query(db, "SELECT id,codex_home,name FROM managed_mcp_servers ORDER BY updated_at DESC,id");
        while (query.executeStep()) rows.push_back({column_text(query, 0), column_text(query, 1), column_text(query, 2)});
        // Every row first moves out of the way under a temporary id, so no new id can meet an old one.
        SQLite::Statement park(db, "UPDATE managed_mcp_servers SET id=:parked WHERE id=:id");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            park.reset();
            // A parked id is a 0x01 byte followed by the row's index. The second loop finds each
            // row again through that same index.
            park.bind(":parked", "\x01" + std::to_string(i));
            park.bind(":id", rows[i].id);
            park.exec();
        }
        SQLite::Statement move(db, "UPDATE managed_mcp_servers SET id=:id WHERE id=:parked");
        SQLite::Statement drop(db, "DELETE FROM managed_mcp_servers WHERE id=:parked");
        std::set<std::string> taken;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string id = id_of(std::filesystem::path(rows[i].codex_home), rows[i].name);
            // The first row whose new id is fresh in `taken` moves to it, and each later row given
            // the same id is deleted. For example, of two rows with one home and name, the older
            // goes.
            SQLite::Statement& step = taken.insert(id).second ? move : drop;
            step.reset();
            // drop has no :id parameter, so only move gets one.
            if (&step == &move) step.bind(":id", id);
            step.bind(":parked", "\x01" + std::to_string(i));
            step.exec();
        }
    });
}

}  // namespace hl
