#include "storage/sqlite_copy.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <SQLiteCpp/Database.h>

#include "storage/app_db.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "platform/system_paths.h"
#include "platform/writeback_pacer.h"

namespace hl {

bool file_has_sqlite_header(const std::filesystem::path& path) {
    static constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};
    char head[16];
    std::size_t got = 0;
    try {
        std::optional<platform::OpenedFile> file = platform::open_regular_file(path);
        if (!file) return false;
        for (std::size_t read = 1; read != 0 && got < sizeof head; got += read)
            read = platform::read_some(file->fd, head + got, sizeof head - got);
    } catch (const AppError&) {
        return false;
    }
    return std::string_view(head, got) == kSqliteHeader;
}

namespace {

// A step of a database in the rollback journal mode holds a shared lock that keeps a writer out, so
// steps stay short there. A commit by another connection restarts the copy, though, and a writer that
// never pauses for a whole copy would keep restarting it for ever: after a few restarts the rest is
// copied in one step, which holds that writer up once, for one pass. In WAL mode readers never hold a
// writer up and the copy is one step, one consistent read. A pause comes only when the copy met a busy
// database or another connection committed since the last step: then the writer gets the database,
// and pauses cost nothing while nobody writes.
constexpr int kPagesPerStep = 1024;
constexpr int kRestartsBeforeOneStep = 4;
constexpr auto kContentionPause = std::chrono::milliseconds(5);

long long pragma_value(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    long long value = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
        value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return value;
}

bool in_wal_mode(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        wal = mode != nullptr && std::string_view(mode) == "wal";
    }
    sqlite3_finalize(statement);
    return wal;
}

int busy_ms(std::chrono::milliseconds limit) { return static_cast<int>(limit.count()); }

SQLite::Database open_copy_connection(const std::filesystem::path& path, std::chrono::milliseconds busy_limit) {
    return sqlite_call([&] {
        return SQLite::Database(path.string(),
                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX,
                                busy_ms(busy_limit));
    });
}

// "%" and "?" and "#" would end or escape the path part of a URI.
std::string uri_path(const std::filesystem::path& path) {
    std::string text;
    for (const char c : platform::absolute_path(path).string()) {
        if (c == '%' || c == '?' || c == '#') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            text += '%';
            text += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            text += kHex[static_cast<unsigned char>(c) & 0xF];
        } else {
            text += c;
        }
    }
    return text;
}

// A sealed backup copy, read as an unchanging file: no journal, -wal or -shm is made or read beside it.
SQLite::Database open_sealed_copy(const std::filesystem::path& path, std::chrono::milliseconds busy_limit) {
    return sqlite_call([&] {
        return SQLite::Database("file:" + uri_path(path) + "?immutable=1",
                                SQLite::OPEN_READONLY | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX, busy_ms(busy_limit));
    });
}

// Whether SQLite refuses the file as a database although it starts with the header: a damaged header
// page that no program can use. Other failures (busy, locked) are left to the copy itself.
bool refused_as_database(const std::filesystem::path& path, std::chrono::milliseconds busy_limit) {
    const SQLite::Database probe = open_copy_connection(path, busy_limit);
    return sqlite3_exec(probe.getHandle(), "PRAGMA schema_version", nullptr, nullptr, nullptr) == SQLITE_NOTADB;
}

// A database file (or an empty file, which SQLite takes as an empty database) is written into; anything
// else in the way is removed, since no program can hold it open as a database. A damaged database is
// removed too, so a backup can still be restored over it.
void clear_destination(const std::filesystem::path& destination, std::chrono::milliseconds busy_limit) {
    if (!exists_at(destination)) return;
    if (is_regular_file_at(destination)) {
        if (const auto identity = platform::identity_at(destination); identity && identity->size == 0) return;
        if (file_has_sqlite_header(destination) && !refused_as_database(destination, busy_limit)) return;
    }
    if (const std::error_code removed = remove_guarded_file(destination)) throw AppError::io(removed.value());
}

}  // namespace

void backup_database(SQLite::Database& from, SQLite::Database& to, std::chrono::milliseconds busy_limit) {
    std::unique_ptr<sqlite3_backup, decltype(&sqlite3_backup_finish)> backup(
        sqlite3_backup_init(to.getHandle(), "main", from.getHandle(), "main"), &sqlite3_backup_finish);
    if (!backup) throw AppError::sqlite(sqlite3_errmsg(to.getHandle()));

    int pages = in_wal_mode(from.getHandle()) ? -1 : kPagesPerStep;
    int restarts = 0;
    long long version = pragma_value(from.getHandle(), "PRAGMA data_version");
    // A database that some other program keeps locked must not hold the operation forever; a copy that
    // makes progress may take as long as it needs.
    auto busy_deadline = std::chrono::steady_clock::now() + busy_limit;
    for (;;) {
        const int remaining = sqlite3_backup_remaining(backup.get());
        const int result = sqlite3_backup_step(backup.get(), pages);
        if (result == SQLITE_DONE) break;
        if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
            if (std::chrono::steady_clock::now() >= busy_deadline) throw AppError::sqlite(sqlite3_errstr(result));
            std::this_thread::sleep_for(kContentionPause);
            continue;
        }
        if (result == SQLITE_OK) {
            busy_deadline = std::chrono::steady_clock::now() + busy_limit;
            if (pages > 0 && remaining > 0 && sqlite3_backup_remaining(backup.get()) >= remaining &&
                ++restarts >= kRestartsBeforeOneStep) {
                pages = -1;
            }
            const long long now = pragma_value(from.getHandle(), "PRAGMA data_version");
            if (now != version) std::this_thread::sleep_for(kContentionPause);
            version = now;
            continue;
        }
        // The step's code is the error; the connection's own message may still describe an older call.
        throw AppError::sqlite(sqlite3_errstr(result));
    }
    const int finished = sqlite3_backup_finish(backup.release());
    if (finished != SQLITE_OK) throw AppError::sqlite(sqlite3_errmsg(to.getHandle()));
}

void copy_sqlite_database(const std::filesystem::path& source, const std::filesystem::path& destination,
                          std::chrono::milliseconds busy_limit, SqliteCopy kind) {
    clear_destination(destination, busy_limit);
    SQLite::Database from = kind == SqliteCopy::OutOfBackup ? open_sealed_copy(source, busy_limit)
                                                            : open_copy_connection(source, busy_limit);
    SQLite::Database to = open_copy_connection(destination, busy_limit);
    {
        // The copy's pages reach the disk as they are written rather than all at the final sync.
        const platform::WritebackPacer pacer(destination);
        backup_database(from, to, busy_limit);
    }
    if (kind == SqliteCopy::IntoBackup) {
        // The copy takes the source's journal mode; a WAL copy would grow a -wal (and change its main
        // file at the next checkpoint) whenever anything opened it.
        sqlite_call([&] { to.exec("PRAGMA journal_mode=DELETE"); });
    }
}

}  // namespace hl
