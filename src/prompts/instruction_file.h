#pragma once
// Codex's instruction file: the file that the root key model_instructions_file of config.toml names.

#include <filesystem>
#include <optional>
#include <string_view>

#include "providers/codex_state.h"

namespace hl {

namespace fs = std::filesystem;

struct AppPaths;

// The two files the program writes as instruction files, directly in the Codex home.
inline constexpr std::string_view kSavedPromptFileName = "external-prompt.md";
inline constexpr std::string_view kTemplateFileName = "online.md";

// Backup ("enable-instruction"), the text written to `file_name` in the Codex home, then the key
// pointed at it. Returns the home's state after it.
CodexState write_instruction_file(const AppPaths& paths, const fs::path& codex_home, std::string_view file_name,
                                  std::string_view text);

// Backup ("disable-instruction"), then the key removed from config.toml; with `delete_file`, the file
// it named too when it is one the program wrote; a file that can't be deleted fails the change, which
// is undone. Returns the home's state after it; backups over the limit that pruning kept fail it as "the
// instruction change is complete, but ...".
CodexState clear_instruction_file(const AppPaths& paths, const fs::path& codex_home, bool delete_file);

// The active instruction file: the key's string value (relative to the Codex home unless absolute)
// when it names an existing regular file. Never fails.
std::optional<fs::path> read_model_instructions_file(const fs::path& codex_home);

// Both canonical and equal, or neither can be made canonical. Never fails.
bool is_same_path(const fs::path& left, const fs::path& right);

}  // namespace hl
