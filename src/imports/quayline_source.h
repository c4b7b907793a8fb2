#pragma once
// The Quayline tool's SQLite database, from an upload or from a path on this machine. An import reads
// a copy held in memory: the tool's API keys are never written to a file of ours, so nothing of them
// can be left behind. A named file is copied through SQLite from a read-only connection, under the
// tool's own locks, and never changed.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>


namespace hl {

// The bound of an upload, and of a named file and what its write-ahead log adds to it.
inline constexpr std::size_t kQuaylineUploadLimit = 20 * 1024 * 1024;

// The uploaded bytes, or the named file, as an in-memory database with SQLite's defensive settings and
// no trusted schema. Errors: "Quayline database exceeds upload limit", "file is not a database", or
// SQLite's error.
std::unique_ptr<SQLite::Database> load_uploaded_quayline_database(std::string bytes);
// The named file's header and size are checked before anything is copied; a writer of the tool that
// holds its lock for `busy_timeout` makes the copy fail with "database is locked". Errors: "Quayline
// database not found" (also for an empty path), "Quayline database exceeds 20 MiB", "file is not a
// database", kQuaylineUnfinishedWrite, or SQLite's error.
std::unique_ptr<SQLite::Database> copy_named_quayline_database(const std::filesystem::path& named,
                                                               std::chrono::milliseconds busy_timeout);

// A crashed writer's journal lies beside the file: only the tool can roll it back.
inline constexpr std::string_view kQuaylineUnfinishedWrite =
    "Quayline database has an unfinished write; open Quayline once so it can recover it, then import again";

// Removes the private copies that imports of earlier versions kept in the data directory
// (".tmp" + six letters or digits + ".sqlite", with their journal files): each holds the tool's API
// keys in clear. Failures are ignored; the next call tries again.
void remove_quayline_leftovers(const std::filesystem::path& data_dir);

// Names of the tables (not views or indexes), compared exactly.
std::set<std::string> list_sqlite_tables(SQLite::Database& db);
// Column names of one of the fixed tables "providers", "mcp_servers", "skills"; empty when it is missing.
std::set<std::string> list_table_columns(SQLite::Database& db, std::string_view table);

}  // namespace hl
