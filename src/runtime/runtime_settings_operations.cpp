#include "engine/engine.h"
#include "providers/codex_state.h"
#include "runtime/launch_plan.h"
#include "runtime/runtime_operations.h"
#include "runtime_settings/runtime_settings.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/path_text.h"

namespace hl {
namespace {

Json runtime_settings_of(Engine& engine, const std::filesystem::path& home, bool after_save) {
    const LaunchPlan plan = build_launch_plan(engine, home);
    Json result = plan.settings;
    result["launcherAvailable"] = plan.launcher_available;
    result["launcherMessage"] = plan.launcher_message;
    std::optional<std::string> active;
    try {
        active = resolve_active_provider_id(engine.paths, home);
    } catch (const AppError&) {
        // The settings are saved by now; a failed lookup must not turn that into an error.
        if (!after_save) throw;
    }
    result["activeProviderId"] = active ? Json(*active) : Json(nullptr);
    return result;
}

}  // namespace

Json get_runtime_settings(Engine& engine, const GetRuntimeSettingsArgs& arguments) {
    return runtime_settings_of(engine, codex_home_path(engine.paths, arguments.config_dir), false);
}

Json update_runtime_settings(Engine& engine, const UpdateRuntimeSettingsArgs& arguments) {
    auto home = resolve_codex_home(engine.paths, arguments.config_dir);
    const RuntimeSettingsChange change{arguments.codex_command, arguments.codex_workdir, arguments.conversation_mode,
                                       arguments.conversation_provider_alias};
    (void)save_runtime_settings(engine.paths, home, change, *engine.environment);
    Json result = runtime_settings_of(engine, home, true);
    // Saved all the same (Codex may be installed later), but 启动 would be refused now: the save says so
    // at once rather than the launch later.
    if (result["launcherAvailable"] != true) result["launchProblem"] = result["launcherMessage"];
    return result;
}

}  // namespace hl
