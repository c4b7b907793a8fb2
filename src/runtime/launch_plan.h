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

// The core settings plus launcherAvailable, launcherMessage, mode ("cli"/"desktop") and target, and for
// the CLI its command. A desktop plan is never available: the desktop app doesn't exist on Linux.
// Throws the errors of load_runtime_settings and of the target's form.
Json build_launch_plan(Engine& engine, const std::filesystem::path& codex_home);

// The terminal the interactive CLI runs in: x-terminal-emulator, else xterm.
std::optional<std::filesystem::path> find_terminal(const platform::Environment& environment);

}  // namespace hl
