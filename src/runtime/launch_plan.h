#pragma once
// How Codex would be launched now for one Codex home, built afresh from its runtime settings.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime_settings/runtime_settings.h"

namespace hl {

class Engine;
namespace platform {
class Environment;
}

inline constexpr std::string_view kNoTerminalMessage =
    "Codex CLI needs a terminal window, but neither x-terminal-emulator nor xterm was found";

enum class LaunchMode { Cli, Desktop };

// "cli" or "desktop", as the page names the modes.
std::string_view launch_mode_name(LaunchMode mode);

struct LaunchPlan {
    RuntimeSettings settings;
    LaunchMode mode = LaunchMode::Cli;
    std::string target;  // the launch target's text, without its "cli:" form
    bool launcher_available = false;
    std::string launcher_message;
    std::vector<std::string> command;  // the CLI's command line; empty for the desktop
};

// The plan from the home's runtime settings. A desktop plan is never available: the desktop app doesn't
// exist on Linux. Throws the errors of load_runtime_settings and of the target's form.
LaunchPlan build_launch_plan(Engine& engine, const std::filesystem::path& codex_home);

// The terminal the interactive CLI runs in: x-terminal-emulator, else xterm.
std::optional<std::filesystem::path> find_terminal(const platform::Environment& environment);

}  // namespace hl
