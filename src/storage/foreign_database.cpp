/*
 * Opens other programs' SQLite files with defensive mode on and schema trust off, and hashes what
 * they hold. open_defensive is the shared opener for both the read-only file and the in-memory
 * database. The digest walks sqlite_schema, then every table's rows, inside one read transaction.
 * It feeds each value to SHA-256 behind a type tag and a length prefix.
 */
#include "storage/foreign_database.h"

#include <sqlite3.h>

#include <cstring>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "storage/app_db.h"
#include "util/app_error.h"
#include "util/hashing.h"

namespace hl {
namespace {

std::unique_ptr<SQLite::Database> open_defensive(const std::string& name, int flags, int busy_timeout_ms) {
    auto db = sqlite_call([&] { return std::make_unique<SQLite::Database>(name, flags, busy_timeout_ms); });
    sqlite3* handle = db->getHandle();
    // Both settings must take effect; if either fails, the call throws with SQLite's message and
    // no connection is handed back.
    if (sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
        sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) != SQLITE_OK)
        throw AppError::sqlite(sqlite3_errmsg(handle));
    return db;
}

}  // namespace

std::unique_ptr<SQLite::Database> open_foreign_database(const std::filesystem::path& path, int busy_timeout_ms) {
    return open_defensive(path.string(), SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX, busy_timeout_ms);
}

std::string foreign_database_content_digest(const std::filesystem::path& path, int busy_timeout_ms) {
    const std::unique_ptr<SQLite::Database> db = open_foreign_database(path, busy_timeout_ms);
    Sha256 hash;
    // Each value with its type and length, so no two different contents run together alike.
    const auto feed = [&](char type, std::string_view bytes) {
        // The head is tag, decimal length and colon: text "ab" feeds "t2:ab", while "a" then "b"
        // feed "t1:at1:b", so the two hash differently.
        const std::string head = type + std::to_string(bytes.size()) + ':';
        hash.update(head);
        hash.update(bytes);
    };
    return sqlite_call([&] {
        // One read transaction, so a writer's commit midway can't mix two states into one digest.
        db->exec("BEGIN");
        std::vector<std::string> tables;
        // Ordering by type and name fixes the table order, so the same schema feeds the hash in
        // the same sequence.
        SQLite::Statement schema(*db, "SELECT type, name, tbl_name, COALESCE(sql, '') FROM sqlite_schema ORDER BY type, name");
        while (schema.executeStep()) {
            for (int column = 0; column < 4; ++column) feed('s', schema.getColumn(column).getString());
            if (schema.getColumn(0).getString() == "table") tables.push_back(schema.getColumn(1).getString());
        }
        for (const std::string& table : tables) {
            std::string quoted = "\"";
            // Doubling quotes keeps any name a valid quoted identifier, e.g. a"b becomes "a""b".
            for (const char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            quoted += '"';
            feed('T', table);
            SQLite::Statement rows(*db, "SELECT * FROM " + quoted);
            while (rows.executeStep()) {
                // An empty R marker opens each row, so values of adjacent rows can't be regrouped
                // into the same stream.
                feed('R', "");
                for (int column = 0; column < rows.getColumnCount(); ++column) {
                    const SQLite::Column value = rows.getColumn(column);
                    switch (value.getType()) {
                        case SQLITE_INTEGER: feed('i', std::to_string(value.getInt64())); break;
                        case SQLITE_FLOAT: {
                            const double number = value.getDouble();
                            // A float feeds its raw bytes, so every bit of the value counts rather
                            // than a rounded text form.
                            char bytes[sizeof number];
                            std::memcpy(bytes, &number, sizeof number);
                            feed('f', std::string_view(bytes, sizeof bytes));
                            break;
                        }
                        case SQLITE_NULL: feed('n', ""); break;
                        case SQLITE_BLOB:
                            feed('b', std::string_view(static_cast<const char*>(value.getBlob()), static_cast<std::size_t>(value.getBytes())));
                            break;
                        // Text and any other type feed SQLite's text form of the value.
                        default: feed('t', value.getString()); break;
                    }
                }
            }
        }
        db->exec("COMMIT");
        return hash.finish_hex();
    });
}

std::unique_ptr<SQLite::Database> open_foreign_memory_database() {
    // The busy timeout is 0: a private in-memory database has no other connection to wait on.
    return open_defensive(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, 0);
}

}  // namespace hl
