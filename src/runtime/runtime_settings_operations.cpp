#include "engine/engine.h"
#include "providers/codex_state.h"
#include "runtime/launch_plan.h"
#include "runtime/runtime_operations.h"
#include "runtime_settings/runtime_settings.h"
#include "storage/app_paths.h"
#include "util/json_fields.h"
#include "util/app_error.h"
#include "util/typed_reader.h"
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

// The members of `input` a save sets: those that are strings.
RuntimeSettingsChange runtime_settings_change(const Json& input) {
    return {string_member(input, "codexCommand"), string_member(input, "codexWorkdir"),
            string_member(input, "conversationMode"), string_member(input, "conversationProviderAlias")};
}

}  // namespace

Json get_runtime_settings(Engine& engine, const Json& arguments) {
    return runtime_settings_of(engine, resolve_codex_home(engine.paths, string_member(arguments, "configDir")), false);
}

Json update_runtime_settings(Engine& engine, const Json& arguments) {
    const Json& input = wrapped_input(arguments, "input");
    auto home = resolve_codex_home(engine.paths, string_member(input, "configDir"));
    (void)save_runtime_settings(engine.paths, home, runtime_settings_change(input), *engine.environment);
    return runtime_settings_of(engine, home, true);
}

}  // namespace hl
