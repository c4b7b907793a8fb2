// toggle_codex_mcp: switches one MCP server on or off in config.toml, keeping its text in the database.

#include "backups/create_backup.h"
#include "engine/engine.h"
#include "providers/provider_switch_config.h"
#include "skills/mcp_servers.h"
#include "skills/skills_operations.h"
#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/path_text.h"
#include "util/json_fields.h"
#include "util/records.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace hl {

Json toggle_codex_mcp(Engine& engine, const Json& arguments) {
    const fs::path home = resolve_codex_home(engine.paths, string_member(arguments, "configDir"));
    const bool enable = true_member(arguments, "enabled");
    const std::optional<Json> found = find_by_id(list_mcp_servers(engine.paths, home), std::string(text_key(arguments, "id")));
    if (!found) throw AppError::message("MCP server not found");
    const std::string id = std::string(text_key(*found, "id"));
    const std::string name = std::string(text_key(*found, "name"));
    const std::string server_config = std::string(text_key(*found, "serverConfig"));

    create_backup(engine.paths, home, "toggle-mcp", {}, true);
    const fs::path config_path = home / "config.toml";
    const std::optional<std::string> old_config = keep_file_bytes(config_path);

    SQLite::Database db = open_app_db(engine.paths);
    ScopedTransaction transaction(db, ScopedTransaction::Start::Immediate);
    sqlite_call([&] {
        SQLite::Statement upsert(db,
                                 "INSERT INTO managed_mcp_servers\n"
                                 "               (id,name,server_config,enabled,codex_home,updated_at)\n"
                                 "               VALUES (?1,?2,?3,?4,?5,?6)\n"
                                 "               ON CONFLICT(id) DO UPDATE SET server_config=excluded.server_config,\n"
                                 "               enabled=excluded.enabled,codex_home=excluded.codex_home,\n"
                                 "               updated_at=excluded.updated_at");
        upsert.bind(1, id);
        upsert.bind(2, name);
        upsert.bind(3, server_config);
        upsert.bind(4, enable ? 1 : 0);
        upsert.bind(5, path_text(home));
        upsert.bind(6, now_rfc3339());
        upsert.exec();
    });
    // config.toml is written last, so a failure up to here leaves it as it was; the transaction rolls back.
    set_mcp_server_in_config(home, name, server_config, enable);
    try {
        transaction.commit();
    } catch (const AppError&) {
        restore_file_bytes(config_path, old_config);
        throw;
    }
    return skills_mcp_state(engine.paths, home);
}

}  // namespace hl
