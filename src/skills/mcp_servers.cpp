#include "skills/mcp_servers.h"

#include <map>

#include <fmt/core.h>

#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "providers/config_toml.h"
#include "toml/document.h"
#include "util/distinct_slug.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "skills/mcp_server_store.h"
#include "skills/skill_orderings.h"
#include "util/hashing.h"
#include "util/path_text.h"
#include "util/text.h"

namespace hl {

namespace {
constexpr std::string_view kTable = "mcp_servers";
}  // namespace

std::string mcp_server_id(const fs::path& codex_home, std::string_view name) {
    // Paths on Linux differ by letter case: two homes that differ only so are two homes. Codex keys its
    // servers by the exact name, so names that slug alike ("files" and "Files", any two in Chinese)
    // keep ids of their own.
    return sha256_hex(path_text(codex_home)).substr(0, 12) + "-" + distinct_slug(name, "mcp");
}

namespace {

// Codex leaves a server whose table says `enabled = false` unstarted.
bool switched_on_in(const toml::Item& server) { return server.get("enabled").boolean().value_or(true); }

// The server's text as it would stand in config.toml, less `enabled`; nothing when it does not parse.
std::optional<std::string> comparable_server_text(std::string_view server_config) {
    try {
        toml::Document parsed = toml::Document::parse("[server]\n" + std::string(server_config) + "\n");
        if (!parsed.get("server").is_table()) return std::nullopt;
        parsed.remove_entry("server", "enabled");
        return toml_item_to_text(parsed.get("server"));
    } catch (const toml::ParseError&) {
        return std::nullopt;
    }
}

// Whether two texts are one server: alike once `enabled`, which switching it writes, is set aside.
bool same_server_text(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const std::optional<std::string> first = comparable_server_text(a);
    return first && first == comparable_server_text(b);
}

// Codex reads a table however it is written, inline ones too.
bool is_any_table(const toml::Item& item) { return item.is_table() || item.kind() == toml::Kind::InlineTable; }

}  // namespace

std::vector<ConfigMcpServer> config_mcp_servers(const toml::Document& document) {
    std::vector<ConfigMcpServer> servers;
    const toml::Item table = document.get(kTable);
    if (!is_any_table(table)) return servers;
    for (const toml::Item& entry : table.children())
        if (is_any_table(entry))
            servers.push_back({std::string(entry.key()), toml_item_to_text(entry), switched_on_in(entry)});
    return servers;
}

std::optional<std::string> mcp_servers_refusal(const toml::Document& document) {
    const toml::Item table = document.get(kTable);
    if (!table) return std::nullopt;
    if (!is_any_table(table))
        return "Codex refuses to load config.toml: `mcp_servers` is not a table of servers";
    for (const toml::Item& entry : table.children())
        if (!is_any_table(entry))
            return fmt::format("Codex refuses to load config.toml: `mcp_servers.{}` is not a server's table",
                               entry.key_text());
    return std::nullopt;
}

McpServerListing list_mcp_servers(const AppPaths& paths, const fs::path& codex_home) {
    McpServerListing listing;
    // Keyed by the exact name, as Codex keys them.
    std::map<std::string, McpServerEntry> by_name;
    const ConfigFileText config = read_config_for_view(codex_home / "config.toml");
    listing.config_problem = config.problem;
    if (!listing.config_problem) {
        const toml::Document document = parse_toml_document(config.text);
        listing.config_problem = mcp_servers_refusal(document);
        for (ConfigMcpServer& server : config_mcp_servers(document)) {
            std::string id = mcp_server_id(codex_home, server.name);
            std::string name = server.name;
            by_name[name] = McpServerEntry{std::move(id), std::move(server.name), std::move(server.server_config),
                                           server.enabled};
        }
    }
    // Which stored servers are off can't be told from a file Codex can't read either.
    if (listing.config_problem) return listing;

    SQLite::Database db = open_app_db(paths);
    std::vector<McpServerEntry> kept_apart;
    for (StoredMcpServer& stored : select_mcp_servers_of(db, codex_home)) {
        // The newest row of a name comes first; a server of config.toml stands for its own row, but a
        // kept text that config.toml gives no longer (from an import, or switched on and since written
        // over by hand) is listed beside it, never hidden: the row's `enabled` says nothing of the file.
        if (const auto listed = by_name.find(stored.name); listed != by_name.end()) {
            if (!same_server_text(stored.server_config, listed->second.server_config))
                kept_apart.push_back({mcp_server_id(codex_home, stored.name) + std::string(kKeptApartSuffix), stored.name,
                                      std::move(stored.server_config), false, true});
            continue;
        }
        std::string id = mcp_server_id(codex_home, stored.name);
        std::string name = stored.name;
        by_name.emplace(std::move(name),
                        McpServerEntry{std::move(id), std::move(stored.name), std::move(stored.server_config), false});
    }

    std::vector<McpServerEntry>& records = listing.servers;
    records.reserve(by_name.size());
    for (auto& [name, entry] : by_name) records.push_back(std::move(entry));
    for (McpServerEntry& entry : kept_apart) records.push_back(std::move(entry));
    sort_mcp_servers(records);
    return listing;
}

bool replaces_kept_mcp_server(SQLite::Database& db, const fs::path& codex_home, std::string_view name,
                              std::string_view server_config) {
    const std::optional<StoredMcpServer> kept = select_mcp_server_row(db, mcp_server_id(codex_home, name));
    return kept && !same_server_text(kept->server_config, server_config);
}

std::string kept_mcp_server_text(std::string_view name) {
    return fmt::format("MCP server \"{}\": config.toml's differs from the one of this name the library keeps, whose "
                       "text is in no file (listed beside it as shadowed); that one is kept, so this one is not switched "
                       "or registered here until it is renamed in config.toml",
                       name);
}

void refuse_replacing_kept_mcp_server(SQLite::Database& db, const fs::path& codex_home, std::string_view name,
                                      std::string_view server_config) {
    if (!replaces_kept_mcp_server(db, codex_home, name, server_config)) return;
    throw AppError::message(kept_mcp_server_text(name));
}

std::vector<std::string> mcp_server_names_of(const AppPaths& paths, const fs::path& codex_home) {
    McpServerListing listing = list_mcp_servers(paths, codex_home);
    if (listing.config_problem) throw AppError::message(*listing.config_problem);
    std::vector<std::string> names;
    for (McpServerEntry& server : listing.servers) names.push_back(std::move(server.name));
    return names;
}

void rekey_stored_mcp_servers(SQLite::Database& db) {
    rekey_mcp_server_rows(db, [](const fs::path& codex_home, std::string_view name) { return mcp_server_id(codex_home, name); });
}

std::string render_mcp_server_config(std::string_view config_text, std::string_view name,
                                     std::string_view server_config, bool enabled) {
    toml::Document document = parse_toml_document(config_text);
    // Servers written inline are kept: they become sections like the rest before anything is edited.
    document.expand_inline_table(kTable);
    // Whatever else stands there (an array of tables, a plain value) holds what the user wrote; it is
    // never replaced.
    if (const toml::Item table = document.get(kTable); table && !table.is_table())
        throw AppError::message("mcp_servers in config.toml is not a table of servers; edit it by hand first");
    document.make_root_table(kTable, true);
    document.remove_entry(kTable, name);
    if (enabled) {
        std::string text = "[server]\n";
        text += server_config;
        text += '\n';
        // The stored text is the one at fault, not the user's config.toml.
        toml::Document parsed;
        try {
            parsed = toml::Document::parse(text);
        } catch (const toml::ParseError& error) {
            // Its line is told as the stored text counts it, where that alone doesn't parse either.
            std::string message = error.message();
            try {
                (void)toml::Document::parse(server_config);
            } catch (const toml::ParseError& own) {
                message = own.message();
            }
            throw AppError::message(fmt::format("the stored text of MCP server \"{}\" does not parse: {}", name, message));
        }
        if (!parsed.get("server").is_table())
            throw AppError::message(fmt::format("the stored text of MCP server \"{}\" is not a table", name));
        // Switched on in the form Codex reads: a kept `enabled = false` would leave it off there.
        if (parsed.get("server").get("enabled").boolean() == false) parsed.remove_entry("server", "enabled");
        document.insert_table(kTable, name, parsed.get("server"));
    }
    document.remove_root_if_empty(kTable);
    return document.text();
}

}  // namespace hl
