#pragma once
// The report on the built-in templates, and enabling one as Codex's instruction file.

#include <filesystem>
#include <map>
#include <string>

#include "util/json.h"

namespace hl {

class Engine;

// What a refresh did to each template: id -> {updated?, synced?, error?}.
using BuiltinRefreshOutcome = std::map<std::string, Json, std::less<>>;

// The five BuiltinPromptStatus objects in template order, for a resolved Codex home.
Json build_builtin_prompt_status(Engine& engine, const std::filesystem::path& codex_home,
                                 const BuiltinRefreshOutcome& outcome);

// Read-only: `configDir`.
Json get_builtin_prompt_status(Engine& engine, const Json& arguments);
// Locked: `templateId`, `configDir`; writes "online.md".
Json enable_instruction_template(Engine& engine, const Json& arguments);
// Locked: `configDir`; enables the default template.
Json enable_instruction(Engine& engine, const Json& arguments);

}  // namespace hl
