#pragma once
// Codex's live configuration of one Codex home (config.toml and auth.json) and the saved provider it
// matches.

#include <filesystem>
#include <optional>
#include <string>

#include "util/json.h"

namespace hl {

namespace fs = std::filesystem;

class Engine;

// The CodexState object: activeProviderId, authExists, codexDir, configExists, configText,
// instructionEnabled, instructionFile, model, modelProvider, reasoningEffort.
Json read_codex_state(Engine& engine, const fs::path& codex_home);

// The id of the saved provider that the live config.toml matches, or nothing.
std::optional<std::string> resolve_active_provider_id(Engine& engine, const fs::path& codex_home);

// Operation get_codex_state (read-only): optional `configDir`.
Json get_codex_state(Engine& engine, const Json& arguments);

}  // namespace hl
