#pragma once
// The runtime settings of one Codex home, kept under "runtimeSettings" in the program's state.json.

#include <filesystem>
#include <string_view>

#include "util/json.h"

namespace hl {

class Engine;

// The desktop app can't run on Linux, so the default launch target is the command-line agent.
inline constexpr std::string_view kDefaultCodexCommand = "cli:codex";

// {configDir, codexCommand, codexWorkdir, conversationMode, conversationProviderAlias}, read leniently
// (a missing or damaged state.json gives the defaults). Fails only when the launch target holds NUL,
// LF or CR: "Codex launch target contains unsupported characters".
Json load_runtime_settings(const Engine& engine, const std::filesystem::path& codex_home);

// Validates the four stored keys of `input` (strings only; others keep their loaded value) in the order
// launch target (also refused when its effective form is unusable), mode, alias, then replaces this
// home's entry in state.json. Returns the four values with configDir; nothing is written on a failure.
Json save_runtime_settings(Engine& engine, const std::filesystem::path& codex_home, const Json& input);

}  // namespace hl
