/*
 * Finds Codex's SQLite state databases in a home folder and reads their `threads` tables.
 * find_codex_state_databases picks the files. scan_codex_threads reads each one through
 * read_threads into SessionRecords, with the column values, the provider mismatch flag and the
 * project, for the status view. scan_thread_rollouts reads only ids and rollout paths, for a sync.
 * Both put a failing database's error into the result instead of throwing, so one unreadable
 * database hides no others. Which columns get read is decided per database by
 * present_thread_columns, so a table without some THREAD_COLUMNS is still read.
 */
#include "sessions/session_scan.h"

#include <cmath>

#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>
#include <fmt/ranges.h>

#include "backups/backup_manifest.h"
#include "sessions/session_project.h"
#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/base64.h"
#include "platform/directory_listing.h"
#include "platform/files.h"
#include "util/path_names.h"
#include "util/path_text.h"
#include "util/text.h"
#include "util/utf8_lossy.h"
#include "util/utf8.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

// SQLite waits up to 10 seconds on a database another connection has locked before reporting it
// busy.
constexpr int kBusyTimeoutMs = 10'000;

// The text after the last dot of a name, lowered; a name whose only dot leads has none.
std::optional<std::string> lowered_extension(const std::string& name) {
    // "state.DB" gives "db", ".db" and "archive" give none, and "a." gives an empty text.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return ascii_lower(std::string_view(name).substr(dot + 1));
}

bool database_extension(const std::string& name) {
    const auto extension = lowered_extension(name);
    return extension && (*extension == "db" || *extension == "sqlite");
}

// Case-insensitive prefix: "State.db" and "state_5.sqlite" pass, "mystate.db" does not.
bool state_database_name(const std::string& name) {
    const std::string lowered = ascii_lower(name);
    return lowered.size() >= 5 && lowered.starts_with("state") && database_extension(name);
}

// The regular files directly in `directory` whose names pass `accept`; a missing directory has none.
// A directory that exists but can't be listed is the Io error naming it: a scan that passed over it
// would report every session there as absent, and a sync would answer success having changed nothing.
template <class Accept>
void add_listed_files(const fs::path& directory, Accept accept, std::vector<fs::path>& found) {
    // Names that are not valid UTF-8 are skipped without an error, and only regular files are
    // kept.
    for (const platform::DirectoryEntry& entry : platform::list_directory_unless_missing(directory)) {
        const std::string name = entry.path.filename().native();
        if (!is_valid_utf8(name) || !accept(name)) continue;
        const fs::path path = directory / name;
        if (is_regular_file_at(path)) found.push_back(path);
    }
}

// SQLite NULL falls through to the empty variant, as do NaN and infinite reals. Blobs become
// base64 text so the JSON form can carry them.
ColumnValue column_value(const SQLite::Column& column) {
    if (column.isInteger()) return static_cast<long long>(column.getInt64());
    if (column.isFloat()) {
        const double value = column.getDouble();
        return std::isfinite(value) ? ColumnValue(value) : ColumnValue();
    }
    if (column.isText()) return utf8_lossy(column.getString());
    if (column.isBlob())
        return base64_encode(std::string_view(static_cast<const char*>(column.getBlob()),
                                              static_cast<std::size_t>(column.getBytes())));
    return {};
}

// The columns of THREAD_COLUMNS that the `threads` table of `db` has, in that order; none when the
// table is missing or has no `id`. Sqlite errors.
std::vector<std::string_view> present_thread_columns(SQLite::Database& db) {
    std::vector<std::string_view> selected;
    // Counts the sqlite_master entries of type table named `threads`; none means the database has
    // nothing to read.
    const long long tables = sqlite_call([&] {
        return db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='threads'").getInt64();
    });
    if (tables <= 0) return selected;
    const std::set<std::string> present = read_table_columns(db, "threads");
    for (const std::string_view column : THREAD_COLUMNS) {
        if (present.contains(std::string(column))) selected.push_back(column);
    }
    // THREAD_COLUMNS begins with "id", so the front is "id" exactly when the table has an id
    // column. Without one, the whole table is treated as unusable.
    if (selected.empty() || selected.front() != "id") selected.clear();
    return selected;
}

// The records of one database, and in `total` how many threads it holds (more than the records when the
// limit cut them); nothing when it has no usable `threads` table. Sqlite errors.
std::vector<SessionRecord> read_threads(const fs::path& database, const fs::path& codex_home,
                                        const std::optional<std::string>& target, bool limit, std::size_t& total) {
    std::vector<SessionRecord> records;
    total = 0;
    // A database removed since the listing is not created again by opening it.
    if (!is_regular_file_at(database)) return records;
    SQLite::Database db = open_codex_database(database);
    const std::vector<std::string_view> selected = present_thread_columns(db);
    if (selected.empty()) return records;

    // The column names come from THREAD_COLUMNS, never from the database text. rowid DESC puts the
    // most recently inserted rows first.
    std::string sql = fmt::format("SELECT {} FROM threads ORDER BY rowid DESC", fmt::join(selected, ","));
    if (limit) sql += fmt::format(" LIMIT {}", kSessionScanRowLimit);
    const std::string database_text = path_text(database);
    sqlite_call([&] {
        SQLite::Statement query(db, sql);
        while (query.executeStep()) {
            SessionRecord record;
            for (std::size_t index = 0; index < selected.size(); ++index) {
                record.columns.emplace_back(selected[index], column_value(query.getColumn(static_cast<int>(index))));
            }
            record.database = database_text;
            const std::string* provider = record.text("model_provider");
            // Without a target, nothing is flagged. With target "openai", a NULL or non-text
            // provider is flagged, as is any other text.
            record.mismatch = target.has_value() && !(provider != nullptr && *provider == *target);
            record.project = resolve_session_project(record.text("cwd"), record.text("rollout_path"), codex_home);
            records.push_back(std::move(record));
        }
        // A result short of the limit is the whole table. Exactly 500 rows may be cut off, so the
        // full count is queried; a table of exactly 500 then gets a count that also says 500.
        total = records.size();
        if (limit && records.size() == static_cast<std::size_t>(kSessionScanRowLimit))
            total = static_cast<std::size_t>(db.execAndGet("SELECT COUNT(*) FROM threads").getInt64());
    });
    return records;
}

// NULL, numbers and blobs give nothing rather than a converted text.
std::optional<std::string> text_column(const SQLite::Column& column) {
    return column.isText() ? std::optional(utf8_lossy(column.getString())) : std::nullopt;
}

// The ids and rollout paths of one database, appended to `threads`, in the order read_threads gives.
void read_thread_rollouts(const fs::path& database, std::vector<ThreadRollout>& threads) {
    // A database gone since the listing adds nothing and no error.
    if (!is_regular_file_at(database)) return;
    SQLite::Database db = open_codex_database(database);
    const std::vector<std::string_view> present = present_thread_columns(db);
    if (present.empty()) return;
    // Without a `rollout_path` column, each thread gets an empty rollout path.
    const bool has_rollout = std::find(present.begin(), present.end(), "rollout_path") != present.end();
    sqlite_call([&] {
        SQLite::Statement query(db, has_rollout ? "SELECT id,rollout_path FROM threads ORDER BY rowid DESC"
                                                : "SELECT id FROM threads ORDER BY rowid DESC");
        while (query.executeStep()) {
            threads.push_back({text_column(query.getColumn(0)),
                               has_rollout ? text_column(query.getColumn(1)) : std::nullopt});
        }
    });
}

}  // namespace

// Searches the home, then its "sqlite" folder. Only when neither holds a state-named file does any
// .db or .sqlite directly in the home count; the subfolder is not used for that fallback.
std::vector<fs::path> find_codex_state_databases(const AppPaths& paths, const fs::path& codex_home) {
    std::vector<fs::path> found;
    add_listed_files(codex_home, state_database_name, found);
    add_listed_files(codex_home / "sqlite", state_database_name, found);
    if (found.empty()) add_listed_files(codex_home, database_extension, found);

    // The program's own database is dropped by component comparison, not by text, so a trailing
    // separator doesn't let it through.
    std::erase_if(found, [&](const fs::path& path) { return same_path_components(path, paths.db_path); });
    // Sorting first lets unique drop duplicates that sort next to each other.
    sort_paths(found);
    found.erase(std::unique(found.begin(), found.end(),
                            [](const fs::path& a, const fs::path& b) { return same_path_components(a, b); }),
                found.end());
    return found;
}

// Column 1 of each `table_info` row is the column name; a non-text name is an error rather than
// being passed over.
std::set<std::string> read_table_columns(SQLite::Database& db, std::string_view table) {
    return sqlite_call([&] {
        std::set<std::string> names;
        SQLite::Statement query(db, fmt::format("PRAGMA table_info({})", table));
        while (query.executeStep()) {
            const SQLite::Column name = query.getColumn(1);
            if (!name.isText()) throw AppError::sqlite("column name is not text");
            names.insert(name.getString());
        }
        return names;
    });
}

// Without OPEN_CREATE a missing file fails to open instead of appearing empty. NOMUTEX drops
// SQLite's own locking between threads, so each connection must be used from one thread at a time.
SQLite::Database open_codex_database(const fs::path& path) {
    return sqlite_call([&] {
        return SQLite::Database(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX, kBusyTimeoutMs);
    });
}

namespace {

// The home's state databases; a home that can't be listed is named in `errors`.
std::vector<fs::path> state_databases_or_error(const AppPaths& paths, const fs::path& codex_home,
                                               std::vector<std::string>& errors) {
    // Only AppError is caught; any other exception still propagates.
    try {
        return find_codex_state_databases(paths, codex_home);
    } catch (const AppError& error) {
        errors.push_back(error.text());
        return {};
    }
}

}  // namespace

SessionScan scan_codex_threads(const AppPaths& paths, const fs::path& codex_home,
                               const std::optional<std::string>& target, bool limit) {
    SessionScan scan;
    const std::vector<fs::path> databases = state_databases_or_error(paths, codex_home, scan.errors);
    for (const fs::path& database : databases) {
        try {
            std::size_t total = 0;
            std::vector<SessionRecord> records = read_threads(database, codex_home, target, limit, total);
            // Records are moved out, not copied, and only after the whole database was read.
            std::move(records.begin(), records.end(), std::back_inserter(scan.sessions));
            scan.total += total;
        } catch (const AppError& error) {
            scan.errors.push_back(fmt::format("{}: {}", path_text(database), error.text()));
        }
    }
    return scan;
}

ThreadRolloutScan scan_thread_rollouts(const AppPaths& paths, const fs::path& codex_home) {
    ThreadRolloutScan scan;
    const std::vector<fs::path> databases = state_databases_or_error(paths, codex_home, scan.errors);
    for (const fs::path& database : databases) {
        // Rows already appended from a database that fails partway are cut off again, so a sync
        // never gets half a database's threads.
        const std::size_t before = scan.threads.size();
        try {
            read_thread_rollouts(database, scan.threads);
        } catch (const AppError& error) {
            scan.threads.resize(before);
            scan.errors.push_back(fmt::format("{}: {}", path_text(database), error.text()));
        }
    }
    return scan;
}

}  // namespace hl
