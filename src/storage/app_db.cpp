/*
 * Opens connections to the program database, brings its schema up to kSchemaVersion, and reads
 * columns strictly by type. ensure_app_schema runs create_or_migrate_schema and renames its SQLite
 * failures with the database's path. That function makes the file with private rights and reads
 * user_version, first without a lock and again under an immediate transaction. It then applies the
 * table schema, the missing columns and the due row migrations, and writes the new version before
 * one commit. ScopedTransaction rolls back in its destructor unless commit succeeded, and the
 * column readers reject any value whose stored type differs from the one asked for.
 */
#include "storage/app_db.h"

#include <fmt/core.h>
#include <sqlite3.h>

#include "platform/files.h"
#include "platform/posix_files.h"
#include "platform/private_directory.h"
#include "storage/app_paths.h"
#include "storage/app_schema.h"
#include "storage/empty_database.h"
#include "util/path_text.h"
#include "util/utf8.h"

namespace hl {
namespace {

// Raised whenever the schema or its migrations change; a database already at it is left unwritten.
constexpr int kSchemaVersion = 7;

// Every statement is IF NOT EXISTS, so it can run again on a migrated database. It adds no column
// to a table that already exists, which is why a column added later must also appear in
// kColumnMigrations.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS providers (
  id TEXT PRIMARY KEY,
  provider_name TEXT NOT NULL,
  base_url TEXT NOT NULL,
  model TEXT NOT NULL,
  api_key TEXT,
  wire_api TEXT NOT NULL DEFAULT 'responses',
  requires_openai_auth INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  reasoning_effort TEXT NOT NULL DEFAULT 'high'
);
CREATE INDEX IF NOT EXISTS idx_providers_updated_at ON providers(updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_providers_endpoint ON providers(lower(rtrim(base_url,'/')));
CREATE INDEX IF NOT EXISTS idx_providers_key_form ON providers(substr(api_key, 1, 6));
CREATE INDEX IF NOT EXISTS idx_providers_key_to_protect ON providers(id)
  WHERE api_key <> '' AND substr(api_key, 1, 9) IS NOT 'dpapi:v1:';
CREATE TABLE IF NOT EXISTS prompts (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  filename TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_prompts_updated_at ON prompts(updated_at DESC);
CREATE TABLE IF NOT EXISTS builtin_prompt_cache (
  id TEXT PRIMARY KEY,
  filename TEXT NOT NULL,
  source_url TEXT NOT NULL,
  content TEXT NOT NULL,
  checked_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS builtin_prompt_texts (
  id TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  PRIMARY KEY (id, sha256)
);
CREATE TABLE IF NOT EXISTS managed_mcp_servers (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  server_config TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 0,
  codex_home TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS config_change_commits (
  token TEXT PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS managed_skills (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT,
  directory TEXT NOT NULL,
  source_path TEXT,
  content_hash TEXT,
  enabled INTEGER NOT NULL DEFAULT 0,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS pending_state_markers (
  key TEXT PRIMARY KEY,
  marker TEXT NOT NULL,
  write_error TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
)sql";

struct ColumnMigration {
    const char* table;
    const char* column;
    const char* statement;
};

// SQLite adds a NOT NULL column only with a non-null default, so rows already present take 'high'
// and '' here.
constexpr ColumnMigration kColumnMigrations[] = {
    {"providers", "reasoning_effort",
     "ALTER TABLE providers ADD COLUMN reasoning_effort TEXT NOT NULL DEFAULT 'high'"},
    {"managed_mcp_servers", "codex_home",
     "ALTER TABLE managed_mcp_servers ADD COLUMN codex_home TEXT NOT NULL DEFAULT ''"},
};

// Any code other than the four value types, SQLITE_NULL included, is named "Null".
const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

[[noreturn]] void throw_column_type(SQLite::Statement& statement, int index, int type) {
    throw AppError::sqlite(fmt::format("Invalid column type {} at index: {}, name: {}", type_name(type), index,
                                       statement.getColumnName(index)));
}

[[noreturn]] void throw_not_utf8(SQLite::Statement& statement, int index) {
    throw AppError::sqlite(fmt::format("Invalid UTF-8 text at index: {}, name: {}", index, statement.getColumnName(index)));
}

}  // namespace

// Each call makes a new connection. With OPEN_NOMUTEX it must not be used by two threads at once.
SQLite::Database open_app_db(const AppPaths& paths) {
    return sqlite_call([&] {
        return SQLite::Database(paths.db_path.string(),
                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX,
                                static_cast<int>(paths.waits.sqlite_busy.count()));
    });
}

// table_info yields one row per column with the name at index 1. A table that does not exist
// yields no rows and so reports false.
bool table_has_column(SQLite::Database& db, const std::string& table, const std::string& column) {
    return sqlite_call([&] {
        // Only the fixed table names of the migrations reach this statement.
        SQLite::Statement query(db, "PRAGMA table_info(" + table + ")");
        bool found = false;
        while (query.executeStep()) {
            if (column_text(query, 1) == column) found = true;
        }
        return found;
    });
}

void ensure_app_schema(const AppPaths& paths) { ensure_app_schema(paths, {}); }

namespace {

// The start's failure on the program database names it, with what to do: without it the program can't
// run, and SQLite's own words ("file is not a database") name no file.
AppError unusable_database(const AppPaths& paths, const AppError& failure) {
    const std::string& text = failure.text();
    // Matches SQLite's texts for a file that is not a database or is corrupt. Other failures, such
    // as a lock or a permission, get only the path prefixed.
    const bool damaged = text.find("not a database") != std::string::npos || text.find("malformed") != std::string::npos;
    if (!damaged)
        return AppError(failure.kind(), fmt::format("the program database {} can't be opened: {}", path_text(paths.db_path), text));
    return AppError(failure.kind(),
                    fmt::format("the program database {} can't be opened: {}. Move that file aside and start Harborlite "
                                "again: it starts with an empty provider library, and the copies it took of the database "
                                "before imports are in {}",
                                path_text(paths.db_path), text, path_text(paths.backups_dir / "database")));
}

void create_or_migrate_schema(const AppPaths& paths, std::span<const RowMigration> row_migrations);

}  // namespace

void ensure_app_schema(const AppPaths& paths, std::span<const RowMigration> row_migrations) {
    try {
        create_or_migrate_schema(paths, row_migrations);
    } catch (const AppError& failure) {
        // Only Sqlite-kind failures are reworded; errors of another kind, such as from creating
        // the file, pass through unchanged.
        if (failure.kind() != ErrorKind::Sqlite) throw;
        throw unusable_database(paths, failure);
    }
}

namespace {

void create_or_migrate_schema(const AppPaths& paths, std::span<const RowMigration> row_migrations) {
    // SQLite would create the file with the umask's rights, and its journals copy the file's mode. It
    // holds where keys are sent, so nobody else may replace or read it.
    bool made_now = true;
    try {
        // create_new_file fails when the path exists, which is how `made_now` tells a file made by
        // this start from one found.
        platform::FileDescriptor created = platform::create_new_file(paths.db_path, 0600);
        created.close();
    } catch (const AppError&) {
        // It exists already (or can't be made, which opening it reports below).
        made_now = false;
    }
    // Also narrows the rights of a database file made earlier with wider ones.
    if (is_regular_file_at(paths.db_path)) keep_private(paths.db_path);
    auto db = open_app_db(paths);
    // Read twice: once without a lock as the fast path, and again after the write lock is held.
    const auto version = [&] { return sqlite_call([&] { return db.execAndGet("PRAGMA user_version").getInt(); }); };
    // Start-up of a second instance must not wait for (or block) the writer of a running one.
    if (version() >= kSchemaVersion) return;
    ScopedTransaction transaction(db, ScopedTransaction::Start::Immediate);
    const int found = version();
    if (found >= kSchemaVersion) return;  // another instance migrated meanwhile
    // A file that was there and holds nothing (no bytes, or no tables) is a library lost, not a new one:
    // noted before the schema goes in, so a start that fails here finds it empty again.
    if (!made_now && found == 0 &&
        sqlite_call([&] { return db.execAndGet("SELECT count(*) FROM sqlite_master").getInt() == 0; }))
        note_empty_database(paths);
    sqlite_call([&] { db.exec(kSchema); });
    for (const auto& migration : kColumnMigrations) {
        if (!table_has_column(db, migration.table, migration.column)) {
            sqlite_call([&] { db.exec(migration.statement); });
        }
    }
    // A migration runs only if the found version is below its own. From version 5, migrations 6
    // and 7 run; a new database (0) runs all of them. Any failure rolls back the schema with them.
    for (const RowMigration& migration : row_migrations)
        if (found < migration.version) migration.run(db);
    // Written in the same transaction, so the version rises only if everything before it commits.
    sqlite_call([&] { db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion)); });
    transaction.commit();
}

}  // namespace

std::string column_text(SQLite::Statement& statement, int index) {
    auto column = statement.getColumn(index);
    // No conversion: an integer, real, blob or NULL stored where text is asked for fails the
    // query.
    if (column.getType() != SQLITE_TEXT) throw_column_type(statement, index, column.getType());
    return column.getString();
}

std::optional<std::string> column_text_or_null(SQLite::Statement& statement, int index) {
    auto column = statement.getColumn(index);
    if (column.getType() == SQLITE_NULL) return std::nullopt;
    if (column.getType() != SQLITE_TEXT) throw_column_type(statement, index, column.getType());
    return column.getString();
}

std::string column_utf8_text(SQLite::Statement& statement, int index) {
    std::string text = column_text(statement, index);
    // The type is checked first, so a non-text value fails with the type error, not the UTF-8 one.
    if (!is_valid_utf8(text)) throw_not_utf8(statement, index);
    return text;
}

std::optional<std::string> column_utf8_text_or_null(SQLite::Statement& statement, int index) {
    std::optional<std::string> text = column_text_or_null(statement, index);
    if (text && !is_valid_utf8(*text)) throw_not_utf8(statement, index);
    return text;
}

long long column_int(SQLite::Statement& statement, int index) {
    auto column = statement.getColumn(index);
    // A real value fails too, even one with no fraction.
    if (column.getType() != SQLITE_INTEGER) throw_column_type(statement, index, column.getType());
    return column.getInt64();
}

// Any non-zero integer, e.g. 2, reads as true.
bool column_bool(SQLite::Statement& statement, int index) { return column_int(statement, index) != 0; }

// If BEGIN fails the constructor throws, so no destructor runs and nothing is rolled back.
ScopedTransaction::ScopedTransaction(SQLite::Database& db, Start start) : db_(db) {
    sqlite_call([&] { db_.exec(start == Start::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"); });
}

ScopedTransaction::~ScopedTransaction() { roll_back(); }

void ScopedTransaction::commit() {
    sqlite_call([&] { db_.exec("COMMIT"); });
    // Cleared only after COMMIT succeeds, so a failed commit leaves the transaction to be rolled
    // back by the destructor.
    open_ = false;
}

void ScopedTransaction::roll_back() noexcept {
    if (!open_) return;
    // Cleared first, so a second call, such as from the destructor after an explicit roll_back,
    // does nothing.
    open_ = false;
    // A failed statement may already have ended the transaction.
    if (sqlite3_get_autocommit(db_.getHandle())) return;
    try {
        // Errors are swallowed because this runs from the destructor and is noexcept.
        db_.exec("ROLLBACK");
    } catch (const SQLite::Exception&) {
    }
}

}  // namespace hl
