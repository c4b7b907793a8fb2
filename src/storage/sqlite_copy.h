#pragma once
#include <chrono>
#include <filesystem>

#include <SQLiteCpp/Database.h>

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

// The online backup of database "main" of `from` into `to`, both open: the step loop of
// copy_sqlite_database. A source that stays busy or locked for `busy_limit` without progress ends the
// copy with SQLite's own text ("database is locked").
void backup_database(SQLite::Database& from, SQLite::Database& to, std::chrono::milliseconds busy_limit);

// `busy_limit`: how long the copy may go without progress because the source stays locked.
void copy_sqlite_database(const std::filesystem::path& source, const std::filesystem::path& destination,
                          std::chrono::milliseconds busy_limit, SqliteCopy kind = SqliteCopy::Plain);

}  // namespace hl
