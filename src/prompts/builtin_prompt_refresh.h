#pragma once
// Downloading newer texts of the built-in templates.

#include "util/json.h"

namespace hl {

class Engine;

// Locked: `configDir`. Downloads each template in turn, caches the texts that pass the checks,
// re-syncs an active "external-prompt.md" or "online.md" of the Codex home that held an old template
// text (after a backup "refresh-builtin-prompt"), and answers with the status list. Per-template
// failures land in that template's `error`; the operation still succeeds.
Json refresh_builtin_prompts(Engine& engine, const Json& arguments);

}  // namespace hl
