#pragma once
// Writing a backup back over the Codex home and the external files it copied.

#include <filesystem>

#include "util/json.h"

namespace hl {

class Engine;

// Leaves the Codex home with exactly the managed files the record lists, then restores the externals.
void restore_backup_files(const Engine& engine, const std::filesystem::path& opened_directory, const Json& record,
                          const std::filesystem::path& codex_home);

// Writes every external copy back to its source (databases through SQLite's online backup, other files
// atomically) and deletes the externals that were missing when the backup was taken.
void restore_external_files(const std::filesystem::path& backups_dir, const Json& record);

// Operations.
Json restore_backup(Engine& engine, const Json& arguments);
Json restore_backup_file(Engine& engine, const Json& arguments);

}  // namespace hl
