#pragma once
// Another program's SQLite file, opened so that nothing in it can act on its reader.

#include <filesystem>
#include <memory>

#include <SQLiteCpp/Database.h>

namespace hl {

// Opens `path` read-write (no URI names: the path is a file name and nothing else) in defensive mode
// with an untrusted schema, so views and triggers planted in the file can't run functions with side
// effects or corrupt it. Sqlite error on failure.
std::unique_ptr<SQLite::Database> open_foreign_database(const std::filesystem::path& path, int busy_timeout_ms);

}  // namespace hl
