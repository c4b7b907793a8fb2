// The two Quayline imports: everything read from the tool's database first, then one transaction of
// the program database, so a refused database writes nothing.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "storage/database_snapshot.h"
#include "imports/import_operations.h"
#include "imports/quayline_records.h"
#include "imports/quayline_source.h"
#include "providers/provider_operations.h"
#include "providers/provider_store.h"
#include "providers/provider_transfer.h"
#include "providers/provider_wire.h"
#include "skills/mcp_server_store.h"
#include "skills/mcp_servers.h"
#include "skills/skill_store.h"
#include "skills/skills_operations.h"
#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "util/distinct_slug.h"
#include "util/app_error.h"
#include "util/uploaded_bytes.h"
#include "util/json_text.h"
#include "util/path_text.h"
#include "util/text.h"
#include "platform/clock.h"

namespace hl {
namespace {

std::vector<ProviderRecord> read_providers(SQLite::Database& db) {
    const bool filtered = list_table_columns(db, "providers").contains("app_type");
    const auto rows = read_quayline_providers(
        db, std::string("SELECT id,name,settings_config FROM providers") + (filtered ? " WHERE app_type='codex'" : ""));
    std::vector<ProviderRecord> providers;
    for (const QuaylineProviderRow& row : rows) {
        Json settings;
        try {
            settings = parse_json_text(row.settings_config);
        } catch (const AppError& error) {
            throw AppError::message("invalid Quayline Provider " + row.id + ": " + error.text());
        }
        providers.push_back(validate_provider_input(quayline_settings_to_provider_input(row.id, row.name, settings)));
    }
    return providers;
}

std::vector<QuaylineMcpServer> read_mcp_servers(SQLite::Database& db) {
    const bool has_enabled = list_table_columns(db, "mcp_servers").contains("enabled_codex");
    return read_quayline_mcp_servers(
        db, std::string("SELECT id,name,server_config,") + (has_enabled ? "enabled_codex" : "0") + " AS enabled FROM mcp_servers");
}

bool has_skill_columns(SQLite::Database& db) {
    const auto columns = list_table_columns(db, "skills");
    for (const char* column : {"directory", "repo_owner", "repo_name", "repo_branch", "content_hash"})
        if (!columns.contains(column)) return false;
    return true;
}

// What the import took of the providers and servers; the rest the library or the Codex home had already.
struct QuaylineWrite {
    std::filesystem::path database_copy;
    std::vector<ProviderArrival> providers;
    std::size_t servers_taken = 0;
    std::vector<std::string> servers_kept;
};

// A server of one of `home_servers` (the names the home has already, in config.toml or kept switched
// off) is the user's: it stays, and the import's is not taken.
QuaylineWrite write_all(const AppPaths& paths, const std::vector<ProviderRecord>& providers,
                        const std::vector<QuaylineMcpServer>& servers, const std::vector<QuaylineSkill>& skills,
                        const std::filesystem::path& codex_home, const std::vector<std::string>& home_servers) {
    const std::string now = now_rfc3339();
    QuaylineWrite write;
    DatabaseCopy copy(paths, "before-quayline-import");
    SQLite::Database db = open_app_db(paths);
    ScopedTransaction transaction(db, ScopedTransaction::Start::Immediate);
    for (const ProviderRecord& provider : providers)
        write.providers.push_back(store_imported_provider(db, provider, SavedKeyChange::KeepOrReplace));
    for (const QuaylineMcpServer& server : servers) {
        const bool known = std::find(home_servers.begin(), home_servers.end(), server.name) != home_servers.end();
        if (!known && insert_new_mcp_server_row(db, {mcp_server_id(codex_home, server.name), server.name,
                                                     server.server_config, server.enabled, codex_home},
                                                now)) {
            ++write.servers_taken;
        } else {
            write.servers_kept.push_back(server.name);
        }
    }
    std::vector<SkillRow> skill_rows;
    for (const QuaylineSkill& skill : skills) {
        std::string name = skill.name();
        // The id the skill scan gives a folder of that name directly below a skills root.
        skill_rows.push_back({.id = distinct_slug(name, "skill"),
                              .name = name,
                              .directory = skill.directory,
                              .source_path = skill.source_path(),
                              .content_hash = skill.content_hash,
                              .enabled = true});
    }
    save_imported_skill_rows(db, skill_rows, now);
    copy.keep();
    transaction.commit();
    write.database_copy = copy.path();
    return write;
}

// The tool's database as one in-memory copy: `bytes` (base64 text or a byte array; anything else is no
// bytes) when present, else the file `dbPath`. Copies that earlier versions left on disk are removed
// first.
std::unique_ptr<SQLite::Database> open_quayline_source(const Engine& engine, const std::optional<Json>& bytes,
                                                       const std::optional<std::string>& db_path) {
    remove_quayline_leftovers(engine.paths.data_dir);
    if (bytes) {
        return load_uploaded_quayline_database(
            decode_uploaded_bytes(*bytes, "invalid Quayline database encoding", "invalid Quayline database byte"));
    }
    return copy_named_quayline_database(db_path.value_or(""), engine.waits.foreign_database);
}

}  // namespace

Json import_quayline_database(Engine& engine, const ImportQuaylineDatabaseArgs& arguments) {
    const std::unique_ptr<SQLite::Database> source = open_quayline_source(engine, arguments.bytes, arguments.db_path);
    SQLite::Database& db = *source;
    const std::set<std::string> tables = list_sqlite_tables(db);
    // Another program's database would import nothing and answer as if it had: it is refused instead.
    if (!tables.contains("providers") && !tables.contains("mcp_servers") && !tables.contains("skills"))
        throw AppError::message("not a Quayline database: it has none of Quayline's tables providers, mcp_servers and skills");

    const std::vector<ProviderRecord> providers = tables.contains("providers") ? read_providers(db) : std::vector<ProviderRecord>{};
    const std::vector<QuaylineMcpServer> servers =
        tables.contains("mcp_servers") ? read_mcp_servers(db) : std::vector<QuaylineMcpServer>{};
    const std::vector<QuaylineSkill> skills =
        tables.contains("skills") && has_skill_columns(db) ? read_quayline_skills(db) : std::vector<QuaylineSkill>{};

    // Made only once everything is read: a refused database leaves no new Codex home behind either.
    const std::filesystem::path codex_home = resolve_codex_home(engine.paths, arguments.config_dir);
    // Servers can't be taken beside a config.toml whose own can't be known: refused before the copy.
    const std::vector<std::string> home_servers =
        servers.empty() ? std::vector<std::string>{} : mcp_server_names_of(engine.paths, codex_home);
    const QuaylineWrite write = write_all(engine.paths, providers, servers, skills, codex_home, home_servers);

    const std::string home = path_text(codex_home);
    Json answer{{"databaseBackup", path_text(write.database_copy)},
                {"mcpServers", write.servers_taken},
                {"mcpServersKept", write.servers_kept},
                {"providers", count_stored(write.providers)},
                {"savedProviders", list_saved_providers(engine, ListSavedProvidersArgs{.config_dir = home})},
                {"skills", skills.size()},
                {"state", get_skills_mcp_state(engine, GetSkillsMcpStateArgs{.config_dir = home})}};
    add_provider_arrivals(answer, write.providers);
    return answer;
}

Json import_quayline_codex_providers(Engine& engine, const ImportQuaylineCodexProvidersArgs& arguments) {
    const std::unique_ptr<SQLite::Database> source = open_quayline_source(engine, arguments.bytes, arguments.db_path);
    const auto rows =
        read_quayline_providers(*source, "SELECT id,name,settings_config FROM providers WHERE app_type='codex'");
    std::vector<ProviderInput> providers;
    for (const QuaylineProviderRow& row : rows) {
        Json settings;
        try {
            settings = parse_json_text(row.settings_config);
        } catch (const AppError&) {
            continue;  // this import passes over a row it can't read
        }
        providers.push_back(quayline_settings_to_provider_input(row.id, row.name, settings));
    }
    return provider_import_json(import_provider_inputs(engine.paths, providers, "before-quayline-import"));
}

}  // namespace hl
