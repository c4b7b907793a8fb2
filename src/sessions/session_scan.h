#pragma once
// Codex's thread databases: finding them in a Codex home and reading their threads as records.

#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "sessions/session_record.h"

namespace hl {

struct AppPaths;

// The columns of `threads` that are ever selected, in this order.
inline constexpr std::array<std::string_view, 9> THREAD_COLUMNS = {
    "id", "first_user_message", "preview", "rollout_path", "model_provider", "cwd", "has_user_event",
    "updated_at_ms", "recency_at_ms"};

// Rows a status scan reads per database, newest first.
inline constexpr int kSessionScanRowLimit = 500;

struct SessionScan {
    std::vector<SessionRecord> sessions;
    std::vector<std::string> errors;  // one "{path}: {error}" per database or folder that could not be read
    // The threads of the databases read, those the row limit left out included.
    std::size_t total = 0;
};

// The state databases of a Codex home and its "sqlite" subdirectory (names "state*.db" or
// "state*.sqlite", any letter case), or, when there is none, every .db/.sqlite file directly in the
// home; never the program's own database. In path order, each once. A folder that exists but can't be
// listed is the Io error naming it.
std::vector<std::filesystem::path> find_codex_state_databases(const AppPaths& paths,
                                                              const std::filesystem::path& codex_home);

// The column names of a table as SQLite reports them; a missing table has none. Sqlite error.
std::set<std::string> read_table_columns(SQLite::Database& db, std::string_view table);

// Opens one of Codex's databases read-write without creating it (10 s busy timeout). Sqlite error.
SQLite::Database open_codex_database(const std::filesystem::path& path);

// Every thread of every state database; `limit` keeps the newest 500 of each. A database that fails to
// read gives one error entry and no records. `target` marks the records whose provider differs.
SessionScan scan_codex_threads(const AppPaths& paths, const std::filesystem::path& codex_home,
                               const std::optional<std::string>& target, bool limit);

// What the provider sync needs of a thread: its id and rollout file, as texts (lossy UTF-8) when the
// database holds text there.
struct ThreadRollout {
    std::optional<std::string> id;
    std::optional<std::string> rollout_path;
};

struct ThreadRolloutScan {
    std::vector<ThreadRollout> threads;
    std::vector<std::string> errors;  // as SessionScan's
};

// Every thread of every state database, as scan_codex_threads finds them without a row limit, but
// only the two columns: a sync of many sessions holds no more than it uses.
ThreadRolloutScan scan_thread_rollouts(const AppPaths& paths, const std::filesystem::path& codex_home);

}  // namespace hl
