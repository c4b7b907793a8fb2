#include <system_error>

#include "backups/backup_store.h"
#include "backups/config_change_notes.h"
#include "backups/config_change_record.h"
#include "codex_daemon/stale_codex_daemons.h"
#include "sessions/session_sync_record.h"
#include "engine/engine.h"
#include "runtime/installations.h"
#include "runtime/runtime_operations.h"
#include "imports/tidewell_migration_status.h"
#include "skills/skill_stage_homes.h"
#include "storage/app_paths.h"
#include "storage/empty_database.h"
#include "storage/key_protection.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "util/path_text.h"

#ifndef HARBORLITE_WEBKITGTK_VERSION
#define HARBORLITE_WEBKITGTK_VERSION "unknown"
#endif

namespace hl {
namespace {

namespace fs = std::filesystem;

Json installation_json(const CodexInstallation& installation) {
    return {{"path", installation.path},
            {"version", installation.version ? Json(*installation.version) : Json(nullptr)},
            {"source", installation.source},
            {"kind", "cli"}};
}

bool is_file(const fs::path& path) { return is_regular_file_at(path); }

// How a check that did not pass is drawn: "warning" for what keeps Codex or the program from working as
// configured, "info" for what is only worth knowing (no auth.json yet, a migration on offer).
Json check(const char* id, bool ok, std::string message, const char* severity = "warning") {
    return {{"id", id}, {"ok", ok}, {"message", std::move(message)}, {"severity", ok ? "ok" : severity}};
}

Json installation_check(const std::vector<CodexInstallation>& installations) {
    if (installations.empty())
        return check("codex-installation", false, "Codex CLI was not found in known installation locations");
    const CodexInstallation& first = installations.front();
    return check("codex-installation", true, "Codex " + first.version.value_or("unknown") + " \u00b7 " + first.path);
}

// Done, nothing to migrate, on offer, or held up and why; a done migration also names the providers whose key Tidewell
// sealed and the user has not typed again.
Json tidewell_check(const AppPaths& paths) {
    TidewellMigrationStatus status = tidewell_migration_status(paths);
    using State = TidewellMigrationStatus::State;
    Json result = check("tidewell", status.state == State::Migrated || status.state == State::NothingToMigrate, std::move(status.message),
                        status.state == State::Available ? "info" : "warning");
    if (!status.keys_to_type_again.empty()) result["providers"] = status.keys_to_type_again;
    return result;
}

}  // namespace

Json get_about_info(Engine& engine, const GetAboutInfoArgs& arguments) {
    auto home = codex_home_path(engine.paths, arguments.config_dir);
    const auto installations = detect_codex_installations(*engine.environment);
    const CodexInstallation* first = installations.empty() ? nullptr : &installations.front();
    Json listed = Json::array();
    for (const CodexInstallation& installation : installations) listed.push_back(installation_json(installation));
    return {{"name", "Harborlite"},
            {"version", HARBORLITE_VERSION},
            {"runtime", "C++ · GTK 3 · WebKitGTK " HARBORLITE_WEBKITGTK_VERSION},
            {"configDir", path_text(home)},
            {"dataDir", path_text(engine.paths.data_dir)},
            {"codexVersion", first && first->version ? Json(*first->version) : Json(nullptr)},
            {"codexPath", first ? Json(first->path) : Json(nullptr)},
            {"codexInstallations", std::move(listed)},
            {"lastUpdate", read_json_or_default(engine.paths.update_status_path, Json::object())},
            // The page's backup-limit field starts from the stored limit, so a save the user did not
            // edit never lowers it (and deletes backups).
            {"backupLimit", backup_retention_limit(engine.paths)}};
}

Json get_startup_diagnostics(Engine& engine, const GetStartupDiagnosticsArgs& arguments) {
    auto home = codex_home_path(engine.paths, arguments.config_dir);
    auto installations = detect_codex_installations(*engine.environment);
    bool home_ok = is_directory_at(home);
    bool database_ok = is_file(engine.paths.db_path);
    Json checks = Json::array({
        check("codex-dir", home_ok, path_text(home)),
        check("database", database_ok, path_text(engine.paths.db_path)),
        check("config", is_file(home / "config.toml"), "config.toml", "info"),
        check("auth", is_file(home / "auth.json"), "auth.json", "info"),
        installation_check(installations),
        tidewell_check(engine.paths),
    });
    // Informative like the last four: without a usable key file the program still runs, and this says
    // why saved keys can't be used.
    const KeyFileCheck key_file = check_key_file(engine.paths);
    checks.push_back(check("key-file", key_file.ok, key_file.message));
    if (const auto problem = empty_database_problem(engine.paths)) checks.push_back(check("empty-database", false, *problem));
    if (const auto problem = unsettled_change_problem(engine.paths)) checks.push_back(check("unfinished-change", false, *problem));
    if (const auto problem = unsettled_session_sync_problem(engine.paths))
        checks.push_back(check("unfinished-session-sync", false, *problem));
    for (const std::string& note : interrupted_change_notes(engine.paths)) checks.push_back(check("interrupted-change", false, note));
    for (const std::string& note : set_aside_stage_home_records(engine.paths))
        checks.push_back(check("skill-install-record", false, note));
    // Records of ours that could not be read, kept under names of their own, with what to do.
    for (const std::string& note : set_aside_change_records(engine.paths)) checks.push_back(check("unfinished-change-record", false, note));
    for (const std::string& note : set_aside_session_sync_records(engine.paths))
        checks.push_back(check("session-sync-record", false, note));
    for (const std::string& note : set_aside_daemon_records(engine.paths)) checks.push_back(check("stale-daemon-record", false, note));
    return {{"ok", home_ok && database_ok}, {"checks", checks}};
}

}  // namespace hl
