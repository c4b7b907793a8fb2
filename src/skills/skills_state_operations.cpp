// get_skills_mcp_state and import_existing_skills_mcp: the listing, and its registration in the
// program database.
#include <fmt/core.h>

#include "engine/engine.h"
#include "skills/mcp_servers.h"
#include "skills/skill_scan.h"
#include "skills/skills_operations.h"
#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "providers/config_toml.h"
#include "toml/document.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "util/json_text.h"
#include "util/path_text.h"
#include "platform/clock.h"
#include "util/json_fields.h"

namespace hl {
namespace {

// The servers of config.toml as rows of the home, enabled; returns how many were written. A config.toml
// that can't be read registers nothing; one that does not parse fails before any row is written.
std::size_t register_mcp_servers(const AppPaths& paths, const fs::path& codex_home) {
    std::string text;
    try {
        text = read_file_utf8(codex_home / "config.toml");
    } catch (const AppError&) {
        return 0;
    }
    const std::vector<ConfigMcpServer> servers = config_mcp_servers(parse_toml_document(text));
    if (servers.empty()) return 0;
    const std::string now = now_rfc3339();
    SQLite::Database db = open_app_db(paths);
    sqlite_call([&] {
        SQLite::Statement upsert(db,
                                 "INSERT INTO managed_mcp_servers (id,name,server_config,enabled,codex_home,updated_at) "
                                 "VALUES (?1,?2,?3,1,?4,?5) ON CONFLICT(id) DO UPDATE SET name=excluded.name,"
                                 "server_config=excluded.server_config,enabled=1,codex_home=excluded.codex_home,"
                                 "updated_at=excluded.updated_at");
        for (const ConfigMcpServer& server : servers) {
            upsert.bind(1, mcp_server_id(codex_home, server.name));
            upsert.bind(2, server.name);
            upsert.bind(3, server.server_config);
            upsert.bind(4, path_text(codex_home));
            upsert.bind(5, now);
            upsert.exec();
            upsert.reset();
        }
    });
    return servers.size();
}

void register_skills(const AppPaths& paths, const Json& skills) {
    SQLite::Database db = open_app_db(paths);
    const std::string now = now_rfc3339();
    sqlite_call([&] {
        SQLite::Statement upsert(db,
                                 "INSERT INTO managed_skills VALUES (?1,?2,?3,?4,?5,?6,?7,?8) ON CONFLICT(id) DO UPDATE "
                                 "SET directory=excluded.directory,content_hash=excluded.content_hash,"
                                 "enabled=excluded.enabled,updated_at=excluded.updated_at");
        for (const Json& entry : skills) {
            upsert.bind(1, std::string(text_key(entry, "id")));
            upsert.bind(2, std::string(text_key(entry, "name")));
            upsert.bind(3, std::string(text_key(entry, "description")));
            upsert.bind(4, std::string(text_key(entry, "directory")));
            const Json* source = member(entry, "source");
            if (source != nullptr && !source->is_null())
                upsert.bind(5, json_compact(*source));
            else
                upsert.bind(5);
            upsert.bind(6, std::string(text_key(entry, "contentHash")));
            upsert.bind(7, true_member(entry, "enabled") ? 1 : 0);
            upsert.bind(8, now);
            upsert.exec();
            upsert.reset();
        }
    });
}

}  // namespace

Json skills_mcp_state(const AppPaths& paths, const fs::path& codex_home) {
    Json skills = scan_skills(codex_home);
    Json servers = list_mcp_servers(paths, codex_home);
    return Json{{"mcpServers", std::move(servers)}, {"skills", std::move(skills)}};
}

Json get_skills_mcp_state(Engine& engine, const Json& arguments) {
    return skills_mcp_state(engine.paths, resolve_codex_home(engine.paths, string_member(arguments, "configDir")));
}

Json register_skills_mcp(const AppPaths& paths, const fs::path& codex_home) {
    const std::size_t servers = register_mcp_servers(paths, codex_home);
    Json state = skills_mcp_state(paths, codex_home);
    const Json& skills = state["skills"];
    register_skills(paths, skills);
    state["message"] = fmt::format("Imported {} skills and {} MCP servers", skills.size(), servers);
    return state;
}

Json import_existing_skills_mcp(Engine& engine, const Json& arguments) {
    return register_skills_mcp(engine.paths, resolve_codex_home(engine.paths, string_member(arguments, "configDir")));
}

}  // namespace hl
