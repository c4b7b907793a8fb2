#pragma once
// The Codex runtime operations of the operation table.

#include "runtime/runtime_operation_args.h"
#include "util/json.h"

namespace hl {

class Engine;

// Read-only: optional top-level `configDir`; the core runtime settings with the launch plan's
// launcherAvailable and launcherMessage, and activeProviderId.
Json get_runtime_settings(Engine& engine, const GetRuntimeSettingsArgs& arguments);
// Locked: `input` (else the arguments) with any of the four stored keys and `configDir`; answers as
// get_runtime_settings for that home, with launchProblem (the launcher message) when the saved target
// can't be launched now.
Json update_runtime_settings(Engine& engine, const UpdateRuntimeSettingsArgs& arguments);
// Locked: checks config.toml, starts the plan's command. {launched, target, mode, workdir, configDir,
// activeProviderId}, and launchId for a CLI.
Json launch_codex(Engine& engine, const LaunchCodexArgs& arguments);
// Read-only: {ended, failure} of the Codex of a launch that counted (its `launchId`): whether it has
// ended, and with which error when it ended with another status than 0.
Json get_launch_outcome(Engine& engine, const GetLaunchOutcomeArgs& arguments);
// Locked: {stopped, mode, target}.
Json stop_codex(Engine& engine, const StopCodexArgs& arguments);
// Locked: stop, switch_provider, launch, in one step. {state, launch, stopped}.
Json switch_provider_and_launch(Engine& engine, const SwitchProviderAndLaunchArgs& arguments);
// Read-only: the application, its data directory, the Codex installations, the last update's status.
Json get_about_info(Engine& engine, const GetAboutInfoArgs& arguments);
// Read-only: {ok, checks} for the Codex home, the database, config.toml, auth.json, an installation
// and the Tidewell migration.
Json get_startup_diagnostics(Engine& engine, const GetStartupDiagnosticsArgs& arguments);
// Locked: hands an absolute http(s) URL to xdg-open; null.
Json open_url(Engine& engine, const OpenUrlArgs& arguments);

}  // namespace hl
