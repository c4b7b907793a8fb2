#pragma once
// The runtime settings of one Codex home, kept under "runtimeSettings" in the program's state.json.

#include <filesystem>
#include <string_view>

#include "util/json.h"

namespace hl {

class Engine;

inline constexpr std::string_view kDefaultCodexCommand = "OpenAI.Codex_2p2nqsd0c76g0!App";

// {configDir, codexCommand, codexWorkdir, conversationMode, conversationProviderAlias}, read leniently
// (a missing or damaged state.json gives the defaults). Fails only when the launch target holds NUL,
// LF or CR: "Codex launch target contains unsupported characters".
Json load_runtime_settings(const Engine& engine, const std::filesystem::path& codex_home);

}  // namespace hl
