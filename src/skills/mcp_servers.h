#pragma once
// Codex's MCP servers of one Codex home: the tables under `mcp_servers` in config.toml, and the servers
// the program switched off, whose text it keeps in managed_mcp_servers.

#include <filesystem>
#include <optional>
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

// The servers of a parsed config.toml in document order, as Codex reads them: every entry of
// `mcp_servers` whose value is a table of any form (header, implicit, dotted or inline), also when
// `mcp_servers` itself is written as an inline table. `enabled` is false where the table says
// `enabled = false`.
struct ConfigMcpServer {
    std::string name;
    std::string server_config;
    bool enabled = true;
};
std::vector<ConfigMcpServer> config_mcp_servers(const toml::Document& document);

// Why Codex refuses the `mcp_servers` of a parsed config.toml: it, or one of its entries, is no table.
std::optional<std::string> mcp_servers_refusal(const toml::Document& document);

// The servers of a home, or why they can't be listed.
struct McpServerListing {
    std::vector<McpServerEntry> servers;
    // Why config.toml's servers can't be known (it can't be read, isn't UTF-8, doesn't parse, or Codex
    // refuses its `mcp_servers`); the list is then empty, as no server can be said on or off.
    std::optional<std::string> config_problem;
};

// The id of a switched-off server kept here beside a server of its name in config.toml: its own id
// with this suffix (no slug holds ":").
inline constexpr std::string_view kKeptApartSuffix = ":kept";

// The McpServerEntry records of the home, ordered by sort_mcp_servers: those of config.toml (enabled
// unless their table says `enabled = false`), then the stored rows of this home whose exact name
// config.toml does not hold (disabled), and the stored rows whose name config.toml gives another text,
// on or off, imported or switched here (disabled, `shadowed`, under their id with kKeptApartSuffix). A
// missing config.toml holds none; one that can't be used gives the problem and no servers. A database
// failure is the error.
McpServerListing list_mcp_servers(const AppPaths& paths, const fs::path& codex_home);

// Whether writing `server_config` as the row of `name` in the home would lose a stored text: the row
// keeps another server's text (the two differ beyond `enabled`), whatever its `enabled` says. A server's
// kept text is never replaced by another of its name.
bool replaces_kept_mcp_server(SQLite::Database& db, const fs::path& codex_home, std::string_view name,
                              std::string_view server_config);

// What is said of the server `name` of config.toml whose text the row of its name can't take: the
// library keeps another, and what to do.
std::string kept_mcp_server_text(std::string_view name);

// Refuses, with kept_mcp_server_text, to write config.toml's server `name` over the other text the row
// of that name keeps (replaces_kept_mcp_server).
void refuse_replacing_kept_mcp_server(SQLite::Database& db, const fs::path& codex_home, std::string_view name,
                                      std::string_view server_config);

// The exact names of the servers the home has already: in config.toml or kept here switched off. Fails
// with the config problem of list_mcp_servers when config.toml's servers can't be known.
std::vector<std::string> mcp_server_names_of(const AppPaths& paths, const fs::path& codex_home);

// Moves every stored row to the id mcp_server_id gives its home and name today (a migration step).
void rekey_stored_mcp_servers(SQLite::Database& db);

// `config_text` with the server `name` removed from `mcp_servers`, and with `enabled` the table of
// `server_config` put in its place, less an `enabled = false` in it. An `mcp_servers` written as an
// inline table becomes sections first, its entries kept; one that is another kind of value is refused.
// An emptied `mcp_servers` goes. Errors: "invalid config.toml: …" for config.toml, "the stored text of
// MCP server "name" does not parse: …" or "… is not a table" for `server_config`, "mcp_servers in
// config.toml is not a table of servers; …".
std::string render_mcp_server_config(std::string_view config_text, std::string_view name,
                                     std::string_view server_config, bool enabled);

}  // namespace hl
