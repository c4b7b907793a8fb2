// get_skills_mcp_state and import_existing_skills_mcp: the listing, and its registration in the
// program database.
#include <fmt/core.h>

#include "engine/engine.h"
#include "skills/mcp_server_store.h"
#include "skills/mcp_servers.h"
#include "skills/skill_scan.h"
#include "skills/skill_store.h"
#include "skills/skills_operations.h"
#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "providers/config_toml.h"
#include "toml/document.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "util/json_text.h"
#include "platform/clock.h"
#include "util/json_fields.h"

namespace hl {
namespace {

// Collects what a registration did: how many server rows were saved, and one text for each server
// of config.toml that was left out in favour of a row the library keeps.
struct McpRegistration {
    std::size_t written = 0;
    std::vector<std::string> passed_by;  // what is said of each server whose row keeps another text
};

// The servers of config.toml as rows of the home, enabled. A config.toml that can't be read registers
// nothing; one that does not parse fails before any row is written.
McpRegistration register_mcp_servers(const AppPaths& paths, const fs::path& codex_home) {
    std::string text;
    try {
        text = read_file_utf8(codex_home / "config.toml");
    } catch (const AppError&) {
        return {};
    }
    const std::vector<ConfigMcpServer> servers = config_mcp_servers(parse_toml_document(text));
    // With no servers the program database is never opened, and the registration stays at zero
    // written.
    if (servers.empty()) return {};
    SQLite::Database db = open_app_db(paths);
    std::vector<McpServerRow> rows;
    McpRegistration registration;
    // A text the library keeps (imported, or switched off) under the name of another server in
    // config.toml stays, on or off.
    for (const ConfigMcpServer& server : servers) {
        // A server passed by is not put in `rows`, so it is neither saved nor counted in
        // `written`.
        if (replaces_kept_mcp_server(db, codex_home, server.name, server.server_config))
            registration.passed_by.push_back(kept_mcp_server_text(server.name));
        else
            rows.push_back(
                {mcp_server_id(codex_home, server.name), server.name, server.server_config, server.enabled, codex_home});
    }
    // All rows go in with one call after the loop, stamped with a single time.
    save_mcp_server_rows(db, rows, now_rfc3339());
    // For example, 5 servers in config.toml with 2 passed by give written = 3.
    registration.written = rows.size();
    return registration;
}

// Turns each scanned skill entry into a row. A `source` that is absent or JSON null becomes no
// source; any other value is stored as its compact JSON text, so an object source keeps its
// fields.
void register_skills(const AppPaths& paths, const Json& skills) {
    std::vector<SkillRow> rows;
    for (const Json& entry : skills) {
        const Json* source = member(entry, "source");
        rows.push_back({.id = std::string(text_key(entry, "id")),
                        .name = std::string(text_key(entry, "name")),
                        .description = std::string(text_key(entry, "description")),
                        .directory = std::string(text_key(entry, "directory")),
                        .source_path = source != nullptr && !source->is_null() ? std::optional(json_compact(*source))
                                                                               : std::nullopt,
                        .content_hash = std::string(text_key(entry, "contentHash")),
                        .enabled = true_member(entry, "enabled")});
    }
    // The connection is opened only after every entry has been converted. Existing rows keep the
    // name, description and source they were recorded with.
    SQLite::Database db = open_app_db(paths);
    save_scanned_skill_rows(db, rows, now_rfc3339());
}

}  // namespace

void put_mcp_servers(Json& state, const AppPaths& paths, const fs::path& codex_home) {
    McpServerListing listing = list_mcp_servers(paths, codex_home);
    state["mcpServers"] = std::move(listing.servers);
    // A missing config problem is written as JSON null, so both keys are present in every state.
    state["mcpServersProblem"] = listing.config_problem ? Json(*listing.config_problem) : Json();
}

Json skills_mcp_state(const AppPaths& paths, const fs::path& codex_home) {
    Json state = {{"skills", scan_skills(codex_home)}};
    put_mcp_servers(state, paths, codex_home);
    return state;
}

// Uses codex_home_path, which does not create the home; the import below uses resolve_codex_home,
// which creates it.
Json get_skills_mcp_state(Engine& engine, const GetSkillsMcpStateArgs& arguments) {
    return skills_mcp_state(engine.paths, codex_home_path(engine.paths, arguments.config_dir));
}

Json register_skills_mcp(const AppPaths& paths, const fs::path& codex_home) {
    // Servers are registered before the state is built. The skills registered are the same scan
    // the state returns, so the message counts what is listed.
    const McpRegistration servers = register_mcp_servers(paths, codex_home);
    Json state = skills_mcp_state(paths, codex_home);
    const Json& skills = state["skills"];
    register_skills(paths, skills);
    // Skills are counted as scanned, servers only as written. For example, 4 skills and 5 servers
    // with 2 passed by give "Imported 4 skills and 3 MCP servers".
    state["message"] = fmt::format("Imported {} skills and {} MCP servers", skills.size(), servers.written);
    state["mcpServersPassedBy"] = servers.passed_by;
    return state;
}

Json import_existing_skills_mcp(Engine& engine, const ImportExistingSkillsMcpArgs& arguments) {
    return register_skills_mcp(engine.paths, resolve_codex_home(engine.paths, arguments.config_dir));
}

}  // namespace hl
