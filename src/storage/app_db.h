#pragma once
// The program database: connections, schema and migrations, strict row readers.

#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "util/app_error.h"

namespace hl {

struct AppPaths;

// A fresh connection for one operation (read-write, create, URI names, no mutex; 10 s busy timeout).
SQLite::Database open_app_db(const AppPaths& paths);
void ensure_app_schema(const AppPaths& paths);
bool table_has_column(SQLite::Database& db, const std::string& table, const std::string& column);

// Runs `body`, turning SQLiteCpp's exceptions into the Sqlite variant. Every use of SQLiteCpp goes
// through this, so no library exception leaves the storage code.
template <class F>
decltype(auto) sqlite_call(F&& body) {
    try {
        return body();
    } catch (const SQLite::Exception& error) {
        throw AppError::sqlite(error.what());
    }
}

// A transaction that rolls back unless it is committed; a failure to roll back is left to the
// connection's close, which ends the transaction all the same.
class ScopedTransaction {
public:
    // Immediate takes the write lock at once, so a writer waits out the busy timeout for another
    // process's transaction rather than failing when it first writes.
    enum class Start { Deferred, Immediate };
    explicit ScopedTransaction(SQLite::Database& db, Start start = Start::Deferred);
    ScopedTransaction(const ScopedTransaction&) = delete;
    ScopedTransaction& operator=(const ScopedTransaction&) = delete;
    ~ScopedTransaction();

    void commit();
    void roll_back() noexcept;

private:
    SQLite::Database& db_;
    bool open_ = true;
};

// Strict column readers: the wrong type fails the whole query with a Sqlite error.
std::string column_text(SQLite::Statement& statement, int index);
std::optional<std::string> column_text_or_null(SQLite::Statement& statement, int index);
bool column_bool(SQLite::Statement& statement, int index);
long long column_int(SQLite::Statement& statement, int index);
// The text readers for another program's rows: text that is not UTF-8 fails the query too ("Invalid
// UTF-8 text at index: {}, name: {}", without the bytes), so it never reaches the program's own tables.
std::string column_utf8_text(SQLite::Statement& statement, int index);
std::optional<std::string> column_utf8_text_or_null(SQLite::Statement& statement, int index);

}  // namespace hl
