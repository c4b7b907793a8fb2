#pragma once
// Another program's SQLite file, opened so that nothing in it can act on its reader.

#include <filesystem>
#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>

namespace hl {

// Opens `path` read-only (no URI names: the path is a file name and nothing else) in defensive mode
// with an untrusted schema, so views and triggers planted in the file can't run functions with side
// effects. SQLite's own locks still apply: a writer's transaction holds the reader off, and a journal
// left by a crashed writer is honoured (a read then fails with SQLITE_READONLY_ROLLBACK rather than
// seeing half a transaction). Sqlite error on failure.
std::unique_ptr<SQLite::Database> open_foreign_database(const std::filesystem::path& path, int busy_timeout_ms);

// The SHA-256 of what the database at `path` holds: its schema and every row of every table, in key
// order. Two files holding the same give the same digest, whatever their pages or journal mode (a copy
// made by SQLite's backup into another file holds what its source held). Sqlite error when it can't be
// read.
std::string foreign_database_content_digest(const std::filesystem::path& path, int busy_timeout_ms);

// An empty in-memory database with the same settings, to hold a copy of another program's database.
std::unique_ptr<SQLite::Database> open_foreign_memory_database();

}  // namespace hl
