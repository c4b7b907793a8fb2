#pragma once
// The two forms of a launch target: "cli:" (any letter case) and a command, or a desktop application id.

#include <string>
#include <string_view>

namespace hl {

struct LaunchTarget {
    bool cli = false;
    std::string text;  // the command text (prefix removed, trimmed), or the application id
};

// Throws "Codex CLI command is empty" or "invalid Codex Desktop application id".
LaunchTarget parse_launch_target(std::string_view target);

}  // namespace hl
