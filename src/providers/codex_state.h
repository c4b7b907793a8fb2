#pragma once
// Codex's live configuration as the page shows it.

#include <filesystem>

#include "util/json.h"

namespace hl {

class Engine;

// The CodexState object of a Codex home (config.toml and auth.json read, the active provider resolved).
Json read_codex_state(Engine& engine, const std::filesystem::path& codex_home);

}  // namespace hl
