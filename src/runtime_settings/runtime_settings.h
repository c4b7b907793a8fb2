#pragma once
// The runtime settings of one Codex home, kept under "runtimeSettings" in the program's state.json.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/host_environment.h"
#include "util/json.h"

namespace hl {

struct AppPaths;

// The desktop app can't run on Linux, so the default launch target is the command-line agent.
inline constexpr std::string_view kDefaultCodexCommand = "cli:codex";

struct RuntimeSettings {
    std::string config_dir;
    std::string codex_command;
    std::string codex_workdir;
    std::string conversation_mode;  // "shared" or "perProfile"
    std::string conversation_provider_alias;

    bool shared_conversations() const { return conversation_mode == "shared"; }
};

// "Codex working directory must be an absolute path: {}" for a relative one; empty means the default.
void refuse_relative_workdir(std::string_view workdir);

// {configDir, codexCommand, codexWorkdir, conversationMode, conversationProviderAlias}
void to_json(Json& json, const RuntimeSettings& settings);

// Read leniently (a missing or damaged state.json gives the defaults). Fails only when the launch target
// holds NUL, LF or CR: "Codex launch target contains unsupported characters".
// The default working directory comes from `environment` (USERPROFILE, HOME, its working directory).
RuntimeSettings load_runtime_settings(const AppPaths& paths, const std::filesystem::path& codex_home,
                                      const platform::Environment& environment = *platform::process_environment());

// Validates the four stored keys of `input` (strings only; others keep their loaded value) in the order
// launch target (also refused when its effective form is unusable), mode, alias, then replaces this
// home's entry in state.json. Returns the four values with configDir; nothing is written on a failure.
Json save_runtime_settings(const AppPaths& paths, const std::filesystem::path& codex_home, const Json& input,
                          const platform::Environment& environment);

}  // namespace hl
