// The two Quayline imports: everything read from the tool's database first, then one transaction of
// the program database, so a refused database writes nothing.
#include <string>
#include <vector>

#include "engine/engine.h"
#include "imports/import_operations.h"
#include "imports/quayline_records.h"
#include "imports/quayline_source.h"
#include "imports/tidewell_profiles.h"
#include "providers/provider_operations.h"
#include "providers/provider_store.h"
#include "providers/provider_transfer.h"
#include "skills/mcp_servers.h"
#include "skills/skills_operations.h"
#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "util/uploaded_bytes.h"
#include "util/json_text.h"
#include "util/path_text.h"
#include "util/text.h"
#include "platform/clock.h"

namespace hl {
namespace {

constexpr const char* kMcpUpsert =
    "INSERT INTO managed_mcp_servers\n"
    "                (id,name,server_config,enabled,codex_home,updated_at)\n"
    "                VALUES (?1,?2,?3,?4,?5,?6)\n"
    "                ON CONFLICT(id) DO UPDATE SET name=excluded.name,\n"
    "                server_config=excluded.server_config,enabled=excluded.enabled,\n"
    "                codex_home=excluded.codex_home,updated_at=excluded.updated_at";

constexpr const char* kSkillUpsert =
    "INSERT INTO managed_skills VALUES (?1,?2,NULL,?3,?4,?5,1,?6)\n"
    "                ON CONFLICT(id) DO UPDATE SET source_path=excluded.source_path,\n"
    "                content_hash=excluded.content_hash,updated_at=excluded.updated_at";

std::vector<ProviderInput> read_providers(SQLite::Database& db) {
    const bool filtered = list_table_columns(db, "providers").contains("app_type");
    const auto rows = read_quayline_providers(
        db, std::string("SELECT id,name,settings_config FROM providers") + (filtered ? " WHERE app_type='codex'" : ""));
    std::vector<ProviderInput> providers;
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

void write_all(const AppPaths& paths, const std::vector<ProviderInput>& providers,
               const std::vector<QuaylineMcpServer>& servers, const std::vector<QuaylineSkill>& skills,
               const std::filesystem::path& codex_home) {
    const std::string now = now_rfc3339();
    const std::string home_text = path_text(codex_home);
    SQLite::Database db = open_app_db(paths);
    ScopedTransaction transaction(db, ScopedTransaction::Start::Immediate);
    for (const ProviderInput& provider : providers) upsert_provider_row(db, provider);
    sqlite_call([&] {
        SQLite::Statement upsert(db, kMcpUpsert);
        for (const QuaylineMcpServer& server : servers) {
            upsert.reset();
            upsert.bind(1, mcp_server_id(codex_home, server.name));
            upsert.bind(2, server.name);
            upsert.bind(3, server.server_config);
            upsert.bind(4, server.enabled ? 1 : 0);
            upsert.bind(5, home_text);
            upsert.bind(6, now);
            upsert.exec();
        }
    });
    sqlite_call([&] {
        SQLite::Statement upsert(db, kSkillUpsert);
        for (const QuaylineSkill& skill : skills) {
            const std::string name = skill.name();
            upsert.reset();
            upsert.bind(1, slugify(name, "skill"));
            upsert.bind(2, name);
            upsert.bind(3, skill.directory);
            upsert.bind(4, skill.source_path());
            if (skill.content_hash)
                upsert.bind(5, *skill.content_hash);
            else
                upsert.bind(5);
            upsert.bind(6, now);
            upsert.exec();
        }
    });
    transaction.commit();
}

// The tool's database as one in-memory copy: `bytes` (base64 text or a byte array; anything else is no
// bytes) when present, else the file `dbPath`. Copies that earlier versions left on disk are removed
// first.
std::unique_ptr<SQLite::Database> open_quayline_source(const Engine& engine, const Json& arguments) {
    remove_quayline_leftovers(engine.paths.data_dir);
    if (const Json* uploaded = member(arguments, "bytes")) {
        return load_uploaded_quayline_database(
            decode_uploaded_bytes(*uploaded, "invalid Quayline database encoding", "invalid Quayline database byte"));
    }
    return copy_named_quayline_database(string_member(arguments, "dbPath").value_or(""), engine.waits.foreign_database);
}

}  // namespace

Json import_quayline_database(Engine& engine, const Json& arguments) {
    const std::unique_ptr<SQLite::Database> source = open_quayline_source(engine, arguments);
    SQLite::Database& db = *source;
    const std::set<std::string> tables = list_sqlite_tables(db);

    const std::vector<ProviderInput> providers = tables.contains("providers") ? read_providers(db) : std::vector<ProviderInput>{};
    const std::vector<QuaylineMcpServer> servers =
        tables.contains("mcp_servers") ? read_mcp_servers(db) : std::vector<QuaylineMcpServer>{};
    const std::vector<QuaylineSkill> skills =
        tables.contains("skills") && has_skill_columns(db) ? read_quayline_skills(db) : std::vector<QuaylineSkill>{};

    // Made only once everything is read: a refused database leaves no new Codex home behind either.
    const std::filesystem::path codex_home = resolve_codex_home(engine.paths, string_member(arguments, "configDir"));
    write_all(engine.paths, providers, servers, skills, codex_home);

    const Json home_arguments = {{"configDir", path_text(codex_home)}};
    return Json{{"mcpServers", servers.size()},
                {"providers", providers.size()},
                {"savedProviders", list_saved_providers(engine, home_arguments)},
                {"skills", skills.size()},
                {"state", get_skills_mcp_state(engine, home_arguments)}};
}

Json import_quayline_codex_providers(Engine& engine, const Json& arguments) {
    const std::unique_ptr<SQLite::Database> source = open_quayline_source(engine, arguments);
    const auto rows =
        read_quayline_providers(*source, "SELECT id,name,settings_config FROM providers WHERE app_type='codex'");
    std::vector<Json> providers;
    for (const QuaylineProviderRow& row : rows) {
        Json settings;
        try {
            settings = parse_json_text(row.settings_config);
        } catch (const AppError&) {
            continue;  // this import passes over a row it can't read
        }
        providers.push_back(quayline_settings_to_provider_input(row.id, row.name, settings));
    }
    const Json result = import_providers(engine.paths, provider_import_arguments(providers));
    const Json* imported = member(result, "imported");
    const Json* saved = member(result, "providers");
    return Json{{"imported", imported ? *imported : Json(nullptr)}, {"providers", saved ? *saved : Json(nullptr)}};
}

}  // namespace hl
