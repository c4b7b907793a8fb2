#include "sessions/session_operations.h"

#include "engine/engine.h"
#include "codex_daemon/daemon_refresh.h"
#include "providers/codex_state.h"
#include "sessions/provider_sync.h"
#include "sessions/session_scan.h"
#include "storage/app_paths.h"
#include "util/json_text.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> target_argument(std::optional<std::string> target) {
    if (target && target->empty()) return std::nullopt;
    return target;
}

// The argument, else the provider config.toml names: the sync's target, and what the scan compares with,
// so a scan marks exactly what the sync would change.
std::optional<std::string> default_target(Engine& engine, const fs::path& codex_home,
                                          const std::optional<std::string>& target_provider) {
    std::optional<std::string> target = target_argument(target_provider);
    if (!target) target = target_argument(read_codex_state(engine.paths, codex_home).model_provider);
    return target;
}

std::string sync_target(Engine& engine, const fs::path& codex_home, const std::optional<std::string>& target_provider) {
    const std::optional<std::string> target = default_target(engine, codex_home, target_provider);
    check_target_provider(target.value_or(""));
    return *target;
}

constexpr std::string_view kResumeNeedsRestart =
    "Codex sessions are open: `codex resume` of the moved sessions works once Codex's app-server daemon has "
    "restarted. Harborlite restarts it at its next start, or before it next launches Codex, once no session is "
    "open; stop Codex to have it now.";

Json run_sync(Engine& engine, const std::optional<std::string>& config_dir,
              const std::optional<std::string>& target_provider, SessionSelection selection) {
    const fs::path codex_home = resolve_codex_home(engine.paths, config_dir);
    const std::string target = sync_target(engine, codex_home, target_provider);
    SyncResult result = sync_session_providers(engine.paths, codex_home, target, selection);
    const bool changed = result.changed_database_rows > 0 || !result.changed_rollout_files.empty();
    // Moved in one at a time: ten thousand names are not held twice.
    Json files = Json::array();
    for (std::string& file : result.changed_rollout_files) files.push_back(std::move(file));
    result.changed_rollout_files = {};
    Json answer{{"changedDatabaseRows", result.changed_database_rows},
                {"changedRolloutFiles", std::move(files)},
                {"errors", std::move(result.errors)}};
    // A running daemon keeps the providers it read at its start: `codex resume` of a moved session
    // fails there until it starts again.
    if (changed)
        answer["codexDaemon"] = refresh_codex_daemon(engine, codex_home, false, kResumeNeedsRestart);
    return answer;
}

}  // namespace

Json get_session_sync_status(Engine& engine, const GetSessionSyncStatusArgs& arguments) {
    const fs::path codex_home = codex_home_path(engine.paths, arguments.config_dir);
    const std::optional<std::string> target = default_target(engine, codex_home, arguments.target_provider);
    SessionScan scan = scan_codex_threads(engine.paths, codex_home, target, true);
    const auto mismatches = std::count_if(scan.sessions.begin(), scan.sessions.end(),
                                          [](const SessionRecord& record) { return record.mismatch; });
    // `total` counts every thread; `sessions` may hold fewer (the newest of each database).
    return Json{{"errors", std::move(scan.errors)},
                {"mismatch", mismatches},
                {"sessions", std::move(scan.sessions)},
                {"targetProvider", target.value_or("")},
                {"total", scan.total}};
}

Json sync_sessions_provider(Engine& engine, const SyncSessionsProviderArgs& arguments) {
    return run_sync(engine, arguments.config_dir, arguments.target_provider, SessionSelection{});
}

Json sync_selected_sessions_provider(Engine& engine, const SyncSelectedSessionsProviderArgs& arguments) {
    return run_sync(engine, arguments.config_dir, arguments.target_provider,
                    SessionSelection{false, std::set<std::string>(arguments.session_ids.begin(), arguments.session_ids.end())});
}

}  // namespace hl
