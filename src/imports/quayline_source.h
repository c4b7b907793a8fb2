#pragma once
// The Quayline tool's SQLite database, from an upload or from a path on this machine. The import reads
// a private copy of it and never opens the tool's own file as a database: no journal roll-back, WAL
// checkpoint or -wal/-shm file of ours can touch it. The copy holds the tool's API keys in clear, so it
// is readable by the user alone and removed when the import ends, on every path.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

#include "util/json.h"

namespace hl {

inline constexpr std::size_t kQuaylineUploadLimit = 20 * 1024 * 1024;

// The database file one import reads: always a copy of ours in the data directory.
struct QuaylineDatabaseSource {
    std::filesystem::path path;
    bool temporary = true;
};

// `bytes` (base64 text or a byte array; anything else is no bytes) when present, else the file `dbPath`,
// copied to ".tmp<6 letters or digits>.sqlite" (mode 0600) in `data_dir`. Errors: "invalid Quayline
// database encoding", "invalid Quayline database byte", "Quayline database exceeds upload limit",
// "Quayline database not found", or the Io error of the copy (which is then removed).
QuaylineDatabaseSource prepare_quayline_database(const std::filesystem::path& data_dir, const Json& arguments);

// An open source: a connection with SQLite's defensive settings and no trusted schema, 5 s busy timeout.
// Closing it closes the connection first, then removes a temporary copy with its journal files.
class QuaylineDatabase {
public:
    explicit QuaylineDatabase(QuaylineDatabaseSource source);
    ~QuaylineDatabase();
    QuaylineDatabase(const QuaylineDatabase&) = delete;
    QuaylineDatabase& operator=(const QuaylineDatabase&) = delete;

    SQLite::Database& connection() { return *db_; }

private:
    void release() noexcept;

    QuaylineDatabaseSource source_;
    std::unique_ptr<SQLite::Database> db_;
};

// Names of the tables (not views or indexes), compared exactly.
std::set<std::string> list_sqlite_tables(SQLite::Database& db);
// Column names of one of the fixed tables "providers", "mcp_servers", "skills"; empty when it is missing.
std::set<std::string> list_table_columns(SQLite::Database& db, std::string_view table);

}  // namespace hl
