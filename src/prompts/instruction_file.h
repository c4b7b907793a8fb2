#pragma once
// Codex's instruction file: the file that the root key model_instructions_file of config.toml names.

#include <filesystem>
#include <optional>
#include <string_view>

#include "util/json.h"

namespace hl {

namespace fs = std::filesystem;

class Engine;

// The two files the program writes as instruction files, directly in the Codex home.
inline constexpr std::string_view kSavedPromptFileName = "external-prompt.md";
inline constexpr std::string_view kTemplateFileName = "online.md";

// Backup ("enable-instruction"), the text written to `file_name` in the Codex home, then the key
// pointed at it. Returns the CodexState.
Json write_instruction_file(Engine& engine, const fs::path& codex_home, std::string_view file_name,
                            std::string_view text);

// The active instruction file: the key's string value (relative to the Codex home unless absolute)
// when it names an existing regular file. Never fails.
std::optional<fs::path> read_model_instructions_file(const fs::path& codex_home);

// Both canonical and equal, or neither can be made canonical. Never fails.
bool is_same_path(const fs::path& left, const fs::path& right);

// Locked: `id`, `configDir`.
Json enable_saved_prompt(Engine& engine, const Json& arguments);
// Locked: `configDir`, `deleteFile` (only the JSON value true deletes).
Json disable_instruction(Engine& engine, const Json& arguments);
// Locked: `configDir`.
Json remember_current_instruction(Engine& engine, const Json& arguments);

}  // namespace hl
