#pragma once
// Codex's MCP servers of one Codex home: the tables under `mcp_servers` in config.toml, and the servers
// the program switched off, whose text it keeps in managed_mcp_servers.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "skills/skill_records.h"

namespace hl {

namespace fs = std::filesystem;

struct AppPaths;
namespace toml {
class Document;
}

// The first 12 hex digits of the SHA-256 of the home's path text (letter case kept), "-", and the
// name's distinct_slug (fallback "mcp"): one id per exact name in a home.
std::string mcp_server_id(const fs::path& codex_home, std::string_view name);

// The servers of a parsed config.toml in document order: every entry of a `mcp_servers` table whose
// value is a table (header, implicit or dotted); inline tables and plain values are not servers.
// `enabled` is false where the table says `enabled = false`, as Codex reads it.
struct ConfigMcpServer {
    std::string name;
    std::string server_config;
    bool enabled = true;
};
std::vector<ConfigMcpServer> config_mcp_servers(const toml::Document& document);

// The McpServerEntry records of the home, ordered by sort_mcp_servers: those of config.toml (enabled
// unless their table says `enabled = false`), then the stored rows of this home whose exact name
// config.toml does not hold (disabled). A config.toml that is missing or invalid only hides its
// servers; a database failure is the error.
std::vector<McpServerEntry> list_mcp_servers(const AppPaths& paths, const fs::path& codex_home);

// Moves every stored row to the id mcp_server_id gives its home and name today (a migration step).
void rekey_stored_mcp_servers(SQLite::Database& db);

// `config_text` with the server `name` removed from `mcp_servers`, and with `enabled` the table of
// `server_config` put in its place, less an `enabled = false` in it. An `mcp_servers` written as an
// inline table becomes sections first, its entries kept; one that is another kind of value is refused.
// An emptied `mcp_servers` goes. Errors: "invalid config.toml: …" for either text, "invalid MCP
// configuration" when the stored text is no table, "mcp_servers in config.toml is not a table of
// servers; …".
std::string render_mcp_server_config(std::string_view config_text, std::string_view name,
                                     std::string_view server_config, bool enabled);

// render_mcp_server_config on the home's config.toml, written back atomically. A config.toml that
// exists but can't be read, or is not UTF-8, fails with the read error and is left as it is.
void set_mcp_server_in_config(const fs::path& codex_home, std::string_view name, std::string_view server_config,
                              bool enabled);

}  // namespace hl
