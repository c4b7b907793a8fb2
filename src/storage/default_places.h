#pragma once
// Where the program's data and the default Codex home are, chosen from the environment. Creates
// nothing: resolve_app_paths makes the data directory.

#include <filesystem>

namespace hl {

// "Harborlite" in an absolute LOCALAPPDATA, else in an absolute XDG_DATA_HOME, else below the home
// directory (HOME, or the account's when HOME is empty or unset; never the working directory).
std::filesystem::path choose_data_dir();
// The Codex home the Codex CLI reads: CODEX_HOME (unless blank), else .codex in the home directory.
std::filesystem::path choose_default_codex_home();

}  // namespace hl
