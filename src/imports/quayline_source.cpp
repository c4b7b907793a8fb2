#include "imports/quayline_source.h"

#include <sqlite3.h>

#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "platform/directory_listing.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "storage/app_db.h"
#include "storage/foreign_database.h"
#include "storage/sqlite_copy.h"
#include "util/app_error.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

// SQLite's own text for a file that is no database, before anything is copied or opened.
void check_header(std::string_view head, std::uint64_t size) {
    if (size != 0 && head != kSqliteHeader) throw AppError::sqlite(sqlite3_errstr(SQLITE_NOTADB));
}

[[noreturn]] void too_large() { throw AppError::message("Quayline database exceeds 20 MiB"); }

// The named file's header and size, read without waiting on a FIFO that took the file's place.
void check_named_file(const fs::path& path) {
    std::optional<platform::OpenedFile> opened = platform::open_regular_file(path);
    if (!opened) throw AppError::message("Quayline database not found");
    const auto size = static_cast<std::uint64_t>(opened->identity.size);
    if (size > kQuaylineUploadLimit) too_large();
    std::string head(kSqliteHeader.size(), '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        const std::size_t read = platform::read_some(opened->fd, head.data() + got, head.size() - got);
        if (read == 0) break;
        got += read;
    }
    head.resize(got);
    check_header(head, size);
}

// One statement on the tool's file: it takes SQLite's shared lock, so a writer holds it up for the busy
// timeout and a crashed writer's journal is found; then the size with what the log adds.
void probe_named_database(SQLite::Database& source) {
    sqlite3* handle = source.getHandle();
    auto value = [&](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        long long result = 0;
        int code = sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr);
        if (code == SQLITE_OK) code = sqlite3_step(statement);
        if (code == SQLITE_ROW) result = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        if (code == SQLITE_ROW) return result;
        if (sqlite3_extended_errcode(handle) == SQLITE_READONLY_ROLLBACK)
            throw AppError::message(kQuaylineUnfinishedWrite);
        throw AppError::sqlite(sqlite3_errmsg(handle));
    };
    const long long pages = value("PRAGMA page_count");
    const long long page_size = value("PRAGMA page_size");
    if (pages > 0 && static_cast<std::uint64_t>(pages) > kQuaylineUploadLimit / static_cast<std::uint64_t>(page_size))
        too_large();
}

std::unique_ptr<SQLite::Database> copy_named_database(const fs::path& path, std::chrono::milliseconds busy_timeout) {
    check_named_file(path);
    std::unique_ptr<SQLite::Database> source = open_foreign_database(path, static_cast<int>(busy_timeout.count()));
    probe_named_database(*source);
    std::unique_ptr<SQLite::Database> copy = open_foreign_memory_database();
    backup_database(*source, *copy, busy_timeout);
    return copy;
}

// An image of a database in WAL mode says so in its header; without its log it is the same database in
// the rollback-journal mode, which a memory database can hold.
std::unique_ptr<SQLite::Database> load_uploaded_database(std::string bytes) {
    check_header(std::string_view(bytes).substr(0, kSqliteHeader.size()), bytes.size());
    if (bytes.size() > 19 && bytes[18] == 2 && bytes[19] == 2) bytes[18] = bytes[19] = 1;
    std::unique_ptr<SQLite::Database> db = open_foreign_memory_database();
    if (bytes.empty()) return db;
    auto* image = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
    if (image == nullptr) throw AppError::sqlite(sqlite3_errstr(SQLITE_NOMEM));
    std::memcpy(image, bytes.data(), bytes.size());
    const auto size = static_cast<sqlite3_int64>(bytes.size());
    // SQLite owns the image from here, on failure too.
    if (sqlite3_deserialize(db->getHandle(), "main", image, size, size, SQLITE_DESERIALIZE_FREEONCLOSE) != SQLITE_OK)
        throw AppError::sqlite(sqlite3_errmsg(db->getHandle()));
    return db;
}

bool is_leftover_copy_name(std::string_view name) {
    constexpr std::string_view kSuffixes[] = {".sqlite", ".sqlite-journal", ".sqlite-wal", ".sqlite-shm"};
    if (!name.starts_with(".tmp") || name.size() < 10) return false;
    for (char c : name.substr(4, 6))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    for (std::string_view suffix : kSuffixes)
        if (name.substr(10) == suffix) return true;
    return false;
}

}  // namespace

std::unique_ptr<SQLite::Database> load_uploaded_quayline_database(std::string bytes) {
    if (bytes.size() > kQuaylineUploadLimit) throw AppError::message("Quayline database exceeds upload limit");
    return load_uploaded_database(std::move(bytes));
}

std::unique_ptr<SQLite::Database> copy_named_quayline_database(const fs::path& named,
                                                               std::chrono::milliseconds busy_timeout) {
    if (named.empty()) throw AppError::message("Quayline database not found");
    return copy_named_database(named, busy_timeout);
}

void remove_quayline_leftovers(const fs::path& data_dir) {
    for (const platform::DirectoryEntry& entry : platform::list_directory_if_readable(data_dir)) {
        if (is_leftover_copy_name(entry.path.filename().string())) (void)remove_guarded_file(entry.path);
    }
}

std::set<std::string> list_sqlite_tables(SQLite::Database& db) {
    return sqlite_call([&] {
        std::set<std::string> tables;
        SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type='table'");
        while (query.executeStep()) tables.insert(column_text(query, 0));
        return tables;
    });
}

std::set<std::string> list_table_columns(SQLite::Database& db, std::string_view table) {
    return sqlite_call([&] {
        std::set<std::string> columns;
        // Only the fixed names of the import reach this statement.
        SQLite::Statement query(db, "PRAGMA table_info(" + std::string(table) + ")");
        while (query.executeStep()) columns.insert(column_text(query, 1));
        return columns;
    });
}

}  // namespace hl
