#include "skills/mcp_server_store.h"

#include <SQLiteCpp/Statement.h>

#include "storage/app_db.h"
#include "util/path_text.h"

namespace hl {

void save_mcp_server_rows(SQLite::Database& db, const std::vector<McpServerRow>& rows, std::string_view now) {
    sqlite_call([&] {
        SQLite::Statement upsert(db,
                                 "INSERT INTO managed_mcp_servers (id,name,server_config,enabled,codex_home,updated_at)"
                                 " VALUES (:id,:name,:server_config,:enabled,:codex_home,:updated_at)"
                                 " ON CONFLICT(id) DO UPDATE SET name=excluded.name,"
                                 "server_config=excluded.server_config,enabled=excluded.enabled,"
                                 "codex_home=excluded.codex_home,updated_at=excluded.updated_at");
        for (const McpServerRow& row : rows) {
            upsert.reset();
            upsert.bind(":id", row.id);
            upsert.bind(":name", row.name);
            upsert.bind(":server_config", row.server_config);
            upsert.bind(":enabled", row.enabled ? 1 : 0);
            upsert.bind(":codex_home", path_text(row.codex_home));
            upsert.bind(":updated_at", std::string(now));
            upsert.exec();
        }
    });
}

std::vector<StoredMcpServer> select_mcp_servers_of(SQLite::Database& db, const std::filesystem::path& codex_home) {
    return sqlite_call([&] {
        std::vector<StoredMcpServer> servers;
        SQLite::Statement query(db,
                                "SELECT name,server_config FROM managed_mcp_servers WHERE codex_home=:codex_home"
                                " ORDER BY name,updated_at DESC");
        query.bind(":codex_home", path_text(codex_home));
        while (query.executeStep()) servers.push_back({column_text(query, 0), column_text(query, 1)});
        return servers;
    });
}

}  // namespace hl
