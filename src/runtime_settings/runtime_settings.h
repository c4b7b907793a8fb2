#pragma once
// The runtime settings of one Codex home, kept under "runtimeSettings" in the program's state.json.

#include <filesystem>
#include <string>
#include <string_view>

#include "util/json.h"

namespace hl {

struct AppPaths;

inline constexpr std::string_view kDefaultCodexCommand = "OpenAI.Codex_2p2nqsd0c76g0!App";

struct RuntimeSettings {
    std::string config_dir;
    std::string codex_command;
    std::string codex_workdir;
    std::string conversation_mode;  // "shared" or "perProfile"
    std::string conversation_provider_alias;

    bool shared_conversations() const { return conversation_mode == "shared"; }
};

// {configDir, codexCommand, codexWorkdir, conversationMode, conversationProviderAlias}
void to_json(Json& json, const RuntimeSettings& settings);

// Read leniently (a missing or damaged state.json gives the defaults). Fails only when the launch target
// holds NUL, LF or CR: "Codex launch target contains unsupported characters".
RuntimeSettings load_runtime_settings(const AppPaths& paths, const std::filesystem::path& codex_home);

}  // namespace hl
