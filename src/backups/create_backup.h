#pragma once
// The configuration snapshot every writer of Codex's files takes first.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backups/backup_record.h"

namespace hl {

struct AppPaths;

// Copies the Codex home's managed files (auth.json only in protected form) and the given external
// files into a new backup directory, writes its sealed record last and, when `prune` is set, prunes.
// Returns the record as written to metadata.json.
BackupRecord create_backup(const AppPaths& paths, const std::filesystem::path& codex_home, std::string_view reason,
                           const std::vector<std::filesystem::path>& external_files, bool prune);

// The local time as "%Y%m%d%H%M%S" followed by six digits of microseconds.
std::string new_backup_id();

}  // namespace hl
