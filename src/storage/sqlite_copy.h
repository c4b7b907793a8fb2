#pragma once
#include <chrono>
#include <filesystem>

namespace hl {

// Copies one SQLite database into another path through SQLite's online backup, so a database that
// Codex holds open is read consistently; the copy yields to Codex's writers when it meets them. An existing database at the destination is overwritten in place under SQLite's own
// locks, never deleted first: a program that holds it open keeps seeing the one file, and its -wal and
// -shm files stay consistent with it. Something at the destination that is not a database is removed
// first. Io or Sqlite errors; a database that stays busy for the whole busy timeout is the busy error.
//
// A copy into a backup is sealed by its hash, so it is left in the rollback-journal mode (no -wal
// beside it can change it later); a copy out of a backup reads it without writing to it at all.
enum class SqliteCopy { IntoBackup, OutOfBackup, Plain };
// Whether a file starts with "SQLite format 3" and a zero byte; a short or unreadable file does not.
bool file_has_sqlite_header(const std::filesystem::path& path);

// `busy_limit`: how long the copy may go without progress because the source stays locked.
void copy_sqlite_database(const std::filesystem::path& source, const std::filesystem::path& destination,
                          std::chrono::milliseconds busy_limit, SqliteCopy kind = SqliteCopy::Plain);

}  // namespace hl
