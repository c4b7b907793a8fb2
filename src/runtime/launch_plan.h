#pragma once
// How Codex would be launched now for one Codex home, built afresh from its runtime settings.

#include <filesystem>
#include <optional>
#include <string_view>

#include "util/json.h"

namespace hl {

class Engine;
namespace platform {
class Environment;
}

inline constexpr std::string_view kNoTerminalMessage =
    "Codex CLI needs a terminal window, but neither x-terminal-emulator nor xterm was found";

// The core settings plus launcherAvailable, launcherMessage, command, mode ("cli"/"desktop") and target.
// Throws the errors of load_runtime_settings and of the target's form.
Json build_launch_plan(Engine& engine, const std::filesystem::path& codex_home);

// The desktop app doesn't exist on Linux: always false, and nothing is started to find that out.
bool codex_desktop_app_installed(std::string_view application_id);

// The terminal the interactive CLI runs in: x-terminal-emulator, else xterm.
std::optional<std::filesystem::path> find_terminal(const platform::Environment& environment);

}  // namespace hl
