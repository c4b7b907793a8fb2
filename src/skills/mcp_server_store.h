#pragma once
// The table `managed_mcp_servers` of the program database: every statement on it. A row keeps an MCP
// server's text for its Codex home, so a server switched off in config.toml, or imported, can be switched
// on again.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

namespace hl {

struct McpServerRow {
    std::string id;  // mcp_server_id of home and name
    std::string name;
    std::string server_config;
    bool enabled = false;
    std::filesystem::path codex_home;
};

// Inserts each row, or replaces every column of the row of its id; `now` is its updated_at. On `db`,
// inside the caller's transaction when it has one.
void save_mcp_server_rows(SQLite::Database& db, const std::vector<McpServerRow>& rows, std::string_view now);

// Inserts the row unless a row of its id is there: an import never replaces a server's kept text.
// Whether it was inserted. Inside the caller's transaction.
[[nodiscard]] bool insert_new_mcp_server_row(SQLite::Database& db, const McpServerRow& row, std::string_view now);

// The name and text of every row of the home, by name and the newest row of a name first.
struct StoredMcpServer {
    std::string name;
    std::string server_config;
    // Switched on when last written (by a switch, a registration, or an import that copied another
    // tool's switch); says nothing of what config.toml holds now.
    bool enabled = false;
};
std::vector<StoredMcpServer> select_mcp_servers_of(SQLite::Database& db, const std::filesystem::path& codex_home);
// The row of `id`, if there is one.
std::optional<StoredMcpServer> select_mcp_server_row(SQLite::Database& db, std::string_view id);

// Gives every row the id `id_of` its home and name: the newest row of a home and name keeps its text
// under that id, older rows of the same home and name go. Each row keeps its own name and text, so no
// server ever takes another's. Inside the caller's transaction.
void rekey_mcp_server_rows(SQLite::Database& db,
                           const std::function<std::string(const std::filesystem::path&, std::string_view)>& id_of);

}  // namespace hl
