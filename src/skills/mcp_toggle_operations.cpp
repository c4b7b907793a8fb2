// toggle_codex_mcp: switches one MCP server on or off in config.toml, keeping its text in the database.

#include <algorithm>

#include <fmt/core.h>

#include "backups/config_change_intent.h"
#include "backups/create_backup.h"
#include "engine/engine.h"
#include "providers/config_toml.h"
#include "providers/provider_switch_config.h"
#include "skills/mcp_server_store.h"
#include "skills/mcp_servers.h"
#include "skills/skills_operations.h"
#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "storage/config_change_commits.h"
#include "platform/uuid.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace hl {

Json toggle_codex_mcp(Engine& engine, const ToggleCodexMcpArgs& arguments) {
    const fs::path home = resolve_codex_home(engine.paths, arguments.config_dir);
    const bool enable = arguments.enabled;
    const std::string_view wanted = arguments.id;
    const McpServerListing listing = list_mcp_servers(engine.paths, home);
    // No server can be switched in a file Codex can't read: it says why.
    if (listing.config_problem) throw AppError::message(*listing.config_problem);
    const std::vector<McpServerEntry>& servers = listing.servers;
    const auto found = std::find_if(servers.begin(), servers.end(), [&](const McpServerEntry& server) { return server.id == wanted; });
    if (found == servers.end()) throw AppError::message("MCP server not found");
    if (found->shadowed)
        throw AppError::message(fmt::format(
            "MCP server \"{}\": config.toml has another server of this name; rename or remove that one first", found->name));
    const std::string& id = found->id;
    const std::string& name = found->name;
    const std::string& server_config = found->server_config;

    const fs::path config_path = home / "config.toml";
    {
        // Checked before the snapshot: a server of config.toml never takes the row of its name where that
        // keeps another text (imported, or switched off), on or off.
        SQLite::Database db = open_app_db(engine.paths);
        refuse_replacing_kept_mcp_server(db, home, name, server_config);
    }
    // Rendered before the snapshot: a server text that can't be put back takes no backup.
    const std::string rendered = render_mcp_server_config(read_config_for_edit(config_path), name, server_config, enable);
    const BackupRecord snapshot = create_backup(engine.paths, home, "toggle-mcp", {}, true);

    SQLite::Database db = open_app_db(engine.paths);
    ScopedTransaction transaction(db, ScopedTransaction::Start::Immediate);
    save_mcp_server_rows(db, {{id, name, server_config, enable, home}}, now_rfc3339());
    // The row that keeps a switched-off server's text and config.toml without it are one change: a crash
    // between the write and the commit is settled from the snapshot, so the server is never lost from both.
    const ConfigOnlyChange edit = config_only_change(home, rendered);
    ConfigChange change{"toggle-mcp", home, snapshot.id, pair_digests_of(edit.read.config, edit.read.auth),
                        pair_digests_of(edit.safe.pair.config, edit.safe.pair.auth), random_uuid_v4()};
    record_config_change_commit(db, change.commit_token);
    ConfigChangeIntent intent(engine.paths, change);
    try {
        write_codex_pair(home, edit.read, edit.safe.pair);
        transaction.commit();
    } catch (const AppError& failure) {
        transaction.roll_back();
        throw intent.failed(failure);
    }
    intent.finish();
    try {
        Json state = skills_mcp_state(engine.paths, home);
        if (const std::vector<std::string> notes = credential_notes(edit.safe); !notes.empty()) state["credentialNotes"] = notes;
        return state;
    } catch (const AppError& failure) {
        throw failure_after_complete_change("toggle-mcp", failure);
    }
}

}  // namespace hl
