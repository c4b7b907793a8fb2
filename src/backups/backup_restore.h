#pragma once
// Writing a backup back over the Codex home and the external files it copied.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "backups/backup_record.h"
#include "backups/codex_credentials.h"

namespace hl {

struct AppPaths;

// A restore the user asked for, or the undo of a change from its snapshot (a rollback, a crash's settle).
enum class RestoreRole { Restore, Undo };

// Leaves the Codex home with exactly the managed files the record lists (only those: a record may name
// anything), then restores the externals. A file that already holds the backup's bytes is not written;
// config.toml and auth.json are written in the order of key_safe_pair_writes.
// A failure names its file ("{path}: {error}").
void restore_backup_files(const AppPaths& paths, const std::filesystem::path& opened_directory, const BackupRecord& record,
                          const std::filesystem::path& codex_home, RestoreRole role = RestoreRole::Restore);

// The pair a restore of `backup` leaves beside `now`: the backup's, as the one credential rule keeps it
// (the key was written for the provider of the backup's config.toml).
SafePair restored_pair(const PairTexts& backup, const PairTexts& now);

// Writes every external copy back to its source (databases through SQLite's online backup, other files
// atomically) and deletes the externals that were missing when the backup was taken. `busy_limit`:
// how long a database copy may wait on a destination that another program keeps locked.
void restore_external_files(const std::filesystem::path& backups_dir, const BackupRecord& record,
                           std::chrono::milliseconds busy_limit);

// Puts the one external `path` back as the record holds it: its copy written back, or the file removed
// where the record has no copy of it (it was missing then).
void put_back_external_file(const std::filesystem::path& backups_dir, const BackupRecord& record,
                            const std::filesystem::path& path, std::chrono::milliseconds busy_limit);

// Every external path the record would write or delete must lie inside the Codex home (as resolved, or
// as the record names it): "backup external destination is outside the Codex home" otherwise.
void check_external_destinations(const BackupRecord& record, const std::filesystem::path& codex_home);

// The text as a path when it holds an absolute path.
std::optional<std::filesystem::path> absolute_path_text(std::string_view text);

}  // namespace hl
