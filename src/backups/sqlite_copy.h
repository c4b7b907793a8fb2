#pragma once
#include <filesystem>

namespace hl {

// Copies one SQLite database into another path through SQLite's online backup, so a database that
// Codex holds open is read consistently; the copy yields to Codex's writers when it meets them. An existing database at the destination is overwritten in place under SQLite's own
// locks, never deleted first: a program that holds it open keeps seeing the one file, and its -wal and
// -shm files stay consistent with it. Something at the destination that is not a database is removed
// first. Io or Sqlite errors.
void copy_sqlite_database(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace hl
