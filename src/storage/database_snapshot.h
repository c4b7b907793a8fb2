#pragma once
// Copies of the program database taken before providers from elsewhere are written into it: the
// user's way back from an import that went wrong. Nothing lists, restores or removes them.

#include <filesystem>
#include <string_view>

namespace hl {

struct AppPaths;

// Copies zereze.db through SQLite's online backup to
// backups/database/zereze-<local %Y%m%d-%H%M%S-%6f>-<slug of reason, else "backup">.sqlite and gives
// that path. Io error when the folder can't be made, Sqlite error when the copy fails.
std::filesystem::path snapshot_app_database(const AppPaths& paths, std::string_view reason);

}  // namespace hl
