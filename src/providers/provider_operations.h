#pragma once
// The provider operations of the operation table.

#include "util/json.h"

namespace hl {

class Engine;

// Read-only, codex_state.cpp: optional `configDir`.
Json get_codex_state(Engine& engine, const Json& arguments);
// Locked: backup, format-keeping edit of config.toml, auth.json, library row, as one unit.
Json switch_provider(Engine& engine, const Json& arguments);
// Read-only: what a switch would do to config.toml.
Json preview_provider_switch(Engine& engine, const Json& arguments);
// Locked: the raw config.toml editor's save.
Json save_provider_toml_config(Engine& engine, const Json& arguments);

// Read-only: the saved providers merged with those of config.toml.
Json list_saved_providers(Engine& engine, const Json& arguments);
// Locked.
Json save_provider(Engine& engine, const Json& arguments);
// Locked.
Json delete_saved_provider(Engine& engine, const Json& arguments);

}  // namespace hl
