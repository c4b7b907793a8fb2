#pragma once
// Checking a backup before anything reads from it, and reading its files back.

#include <filesystem>
#include <optional>
#include <set>
#include <vector>
#include <string>
#include <string_view>

#include "backups/backup_record.h"

namespace hl {

struct AppPaths;

// Proves the record (by its digest) and every file in its hash manifest unchanged. Records older than
// the manifest pass only when they list no external files.
void verify_backup_manifest(const AppPaths& paths, const BackupRecord& record);

// The Codex home the backup belongs to (resolved, so created if gone); a non-blank `requested` must
// name that same directory.
std::filesystem::path resolve_backup_config_dir(const AppPaths& paths, const BackupRecord& record,
                                                std::optional<std::string_view> requested);

// The bytes one managed file had when the backup was taken; a protected copy is unprotected.
std::string read_backup_file(const std::filesystem::path& opened_directory, const BackupRecord& record, std::string_view name);

// The last components of a record's `files`.
std::set<std::string> collect_backup_file_names(const std::vector<std::string>& files);

// The managed file a name stands for: its last path component, or "" when it has none.
std::string backup_file_name_of(std::string_view text);

}  // namespace hl
