#include "engine/engine.h"
#include "providers/codex_state.h"
#include "providers/provider_operations.h"
#include "codex_daemon/codex_daemon.h"
#include "codex_daemon/daemon_refresh.h"
#include "runtime/codex_processes.h"
#include "runtime/launch_plan.h"
#include "runtime/launch_watch.h"
#include "runtime/runtime_operations.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/path_text.h"

namespace hl {
namespace {

// Codex is running (or the settings written) by the time this is asked: a failed lookup gives null
// rather than turning a done change into an error.
Json active_provider_after_change(Engine& engine, const std::filesystem::path& home) {
    try {
        auto active = resolve_active_provider_id(engine.paths, home);
        return active ? Json(*active) : Json(nullptr);
    } catch (const AppError&) {
        return nullptr;
    }
}

Json launch_in(Engine& engine, const std::filesystem::path& home) {
    check_launch_config(home);
    const LaunchPlan plan = build_launch_plan(engine, home);
    // The CLI's sessions run in the home's daemon: one that read an earlier auth.json starts again first.
    if (plan.mode == LaunchMode::Cli) restart_stale_codex_daemon_before_launch(engine, home);
    const StartedCodex started = start_planned_codex(engine, home, plan);
    Json launched = {{"launched", true},
                     {"target", plan.target},
                     {"mode", launch_mode_name(plan.mode)},
                     {"workdir", started.workdir},
                     {"configDir", path_text(home)},
                     {"activeProviderId", active_provider_after_change(engine, home)}};
    // A Codex that ends later than the watch is told by get_launch_outcome.
    if (started.launch_id) launched["launchId"] = *started.launch_id;
    return launched;
}

// The CLIs, then the home's app-server daemon: a daemon left running would keep the old auth.json and
// providers for every CLI started next.
bool stop_codex_and_daemon(Engine& engine, const std::filesystem::path& home, const LaunchPlan& plan) {
    bool stopped = stop_codex_processes(engine, plan);
    if (plan.mode == LaunchMode::Cli && stop_codex_daemon(engine, home) == DaemonAction::Stopped) stopped = true;
    return stopped;
}

}  // namespace

Json launch_codex(Engine& engine, const LaunchCodexArgs& arguments) {
    return launch_in(engine, resolve_codex_home(engine.paths, arguments.config_dir));
}

Json get_launch_outcome(Engine& engine, const GetLaunchOutcomeArgs& arguments) {
    const LaunchEnd end = launch_end(engine.paths, arguments.launch_id);
    return {{"ended", end.ended}, {"failure", end.failure ? Json(*end.failure) : Json(nullptr)}};
}

Json stop_codex(Engine& engine, const StopCodexArgs& arguments) {
    auto home = resolve_codex_home(engine.paths, arguments.config_dir);
    const LaunchPlan plan = build_launch_plan(engine, home);
    bool stopped = stop_codex_and_daemon(engine, home, plan);
    return {{"stopped", stopped}, {"mode", launch_mode_name(plan.mode)}, {"target", plan.target}};
}

Json switch_provider_and_launch(Engine& engine, const SwitchProviderAndLaunchArgs& arguments) {
    auto home = resolve_codex_home(engine.paths, arguments.config_dir);
    // A switch that would be refused (Codex would refuse its config.toml, its saved key is gone, a session
    // is open) fails before the running Codex is stopped for it: open sessions are the user's to end.
    refuse_switch_before_stop(engine, SwitchProviderArgs{.config_dir = arguments.config_dir, .record = arguments.record});
    const LaunchPlan plan = build_launch_plan(engine, home);
    bool stopped = stop_codex_and_daemon(engine, home, plan);

    // The body itself: this operation already holds operation_lock, which isn't re-entrant.
    Json state = switch_provider(engine, SwitchProviderArgs{.config_dir = path_text(home), .record = arguments.record});

    Json launch;
    try {
        launch = launch_in(engine, home);
    } catch (const AppError& error) {
        throw AppError::message("配置已切换，但 Codex 启动失败: " + error.text());
    }
    return {{"state", state}, {"launch", launch}, {"stopped", stopped}};
}

}  // namespace hl
