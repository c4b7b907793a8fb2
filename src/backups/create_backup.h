#pragma once
// The configuration snapshot every writer of Codex's files takes first.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backups/backup_record.h"

namespace hl {

struct AppPaths;

// Copies the Codex home's managed files (auth.json only in protected form) and the given external
// files (native path texts: a sync passes ten thousand, which parsed paths would hold many times over)
// into a new backup directory, writes its sealed record last and, when `prune` is set, prunes. Returns
// the record as written to metadata.json, with `prune_problem` when pruning left more than the limit.
BackupRecord create_backup(const AppPaths& paths, const std::filesystem::path& codex_home, std::string_view reason,
                           std::span<const std::string> external_files, bool prune);

// The local time as "%Y%m%d%H%M%S" followed by six digits of microseconds.
std::string new_backup_id();

}  // namespace hl
