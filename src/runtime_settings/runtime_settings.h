#pragma once
// The runtime settings of one Codex home, kept under "runtimeSettings" in the program's state.json.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host_environment.h"
#include "runtime_settings/runtime_settings_record.h"

namespace hl {

struct AppPaths;

// The desktop app can't run on Linux, so the default launch target is the command-line agent.
inline constexpr std::string_view kDefaultCodexCommand = "cli:codex";

// "Codex working directory must be an absolute path: {}" for a relative one; empty means the default.
void refuse_relative_workdir(std::string_view workdir);

// Read leniently (a missing or damaged state.json gives the defaults). Fails only when the launch target
// holds NUL, LF or CR: "Codex launch target contains unsupported characters".
// The default working directory comes from `environment` (HOME, its working directory).
RuntimeSettings load_runtime_settings(const AppPaths& paths, const std::filesystem::path& codex_home,
                                      const platform::Environment& environment = *platform::process_environment());

// The values a save sets; those left out keep their loaded value.
struct RuntimeSettingsChange {
    std::optional<std::string> codex_command;
    std::optional<std::string> codex_workdir;
    std::optional<std::string> conversation_mode;
    std::optional<std::string> conversation_provider_alias;
};

// Validates the four values in the order launch target (also refused when its effective form is
// unusable), working directory, mode, alias, then replaces this home's entry in state.json. Returns the
// four values as stored, with configDir; nothing is written on a failure.
RuntimeSettings save_runtime_settings(const AppPaths& paths, const std::filesystem::path& codex_home,
                                      const RuntimeSettingsChange& change, const platform::Environment& environment);

}  // namespace hl
