#include "skills/mcp_servers.h"

#include <map>

#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "providers/config_toml.h"
#include "toml/document.h"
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
    // Paths on Linux differ by letter case: two homes that differ only so are two homes.
    return sha256_hex(path_text(codex_home)).substr(0, 12) + "-" + slugify(name, "mcp");
}

std::vector<ConfigMcpServer> config_mcp_servers(const toml::Document& document) {
    std::vector<ConfigMcpServer> servers;
    const toml::Item table = document.get(kTable);
    if (!table.is_table()) return servers;
    for (const toml::Item& entry : table.children())
        if (entry.is_table()) servers.push_back({std::string(entry.key()), toml_item_to_text(entry)});
    return servers;
}

std::vector<McpServerEntry> list_mcp_servers(const AppPaths& paths, const fs::path& codex_home) {
    std::map<std::string, McpServerEntry> by_id;
    try {
        const toml::Document document = parse_toml_document(read_file_utf8(codex_home / "config.toml"));
        for (ConfigMcpServer& server : config_mcp_servers(document)) {
            std::string id = mcp_server_id(codex_home, server.name);
            by_id[id] = McpServerEntry{id, std::move(server.name), std::move(server.server_config), true};
        }
    } catch (const AppError&) {
        // An unreadable or invalid config.toml lists no servers of its own.
    }

    SQLite::Database db = open_app_db(paths);
    for (StoredMcpServer& stored : select_mcp_servers_of(db, codex_home)) {
        // The id follows from home and name; a row stored under an older form of it (the home's path
        // case-folded) is listed under today's, the newest row of a name first.
        std::string id = mcp_server_id(codex_home, stored.name);
        if (by_id.contains(id)) continue;
        by_id.emplace(id, McpServerEntry{id, std::move(stored.name), std::move(stored.server_config), false});
    }

    std::vector<McpServerEntry> records;
    records.reserve(by_id.size());
    for (auto& [id, entry] : by_id) records.push_back(std::move(entry));
    sort_mcp_servers(records);
    return records;
}

std::string render_mcp_server_config(std::string_view config_text, std::string_view name,
                                     std::string_view server_config, bool enabled) {
    toml::Document document = parse_toml_document(config_text);
    // Servers written inline are kept: they become sections like the rest before anything is edited.
    document.expand_inline_table(kTable);
    document.make_root_table(kTable, true);
    document.remove_entry(kTable, name);
    if (enabled) {
        std::string text = "[server]\n";
        text += server_config;
        text += '\n';
        const toml::Document parsed = parse_toml_document(text);
        const toml::Item server = parsed.get("server");
        if (!server.is_table()) throw AppError::message("invalid MCP configuration");
        document.insert_table(kTable, name, server);
    }
    document.remove_root_if_empty(kTable);
    return document.text();
}

void set_mcp_server_in_config(const fs::path& codex_home, std::string_view name, std::string_view server_config,
                              bool enabled) {
    const fs::path config_path = codex_home / "config.toml";
    write_file_atomic(config_path, render_mcp_server_config(read_config_for_edit(config_path), name, server_config, enabled));
}

}  // namespace hl
