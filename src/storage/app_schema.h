#pragma once
// The schema's migrations that change stored rows, which the owners of the tables supply.

#include <span>

#include <SQLiteCpp/Database.h>

namespace hl {

struct AppPaths;

// A change of stored rows that came with schema version `version`: run once, inside the migration's
// transaction, on a database older than that version.
struct RowMigration {
    int version;
    void (*run)(SQLite::Database& db);
};

// ensure_app_schema, and the row migrations of the versions the database has not seen, all in one
// transaction; a database at the current version is left unwritten.
void ensure_app_schema(const AppPaths& paths, std::span<const RowMigration> row_migrations);

}  // namespace hl
