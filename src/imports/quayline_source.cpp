#include "imports/quayline_source.h"

#include <optional>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/posix_files.h"
#include "platform/random_bytes.h"
#include "platform/regular_file.h"
#include "util/uploaded_bytes.h"
#include "storage/app_db.h"
#include "storage/foreign_database.h"
#include "util/app_error.h"
#include "util/json_fields.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

constexpr int kBusyTimeoutMs = 5000;
constexpr const char* kSidecarSuffixes[] = {"-wal", "-journal", "-shm"};

fs::path sidecar(const fs::path& database, const char* suffix) {
    return fs::path(database.native() + suffix);
}

// ".tmp" + six random letters or digits + ".sqlite", created new with mode 0600.
std::pair<fs::path, platform::FileDescriptor> create_private_copy(const fs::path& data_dir) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (;;) {
        unsigned char random[6];
        platform::fill_random(random, sizeof random);
        std::string name = ".tmp";
        for (unsigned char byte : random) name += kAlphabet[byte % kAlphabet.size()];
        const fs::path path = data_dir / (name + ".sqlite");
        try {
            return {path, platform::create_new_file(path, 0600)};
        } catch (const AppError&) {
            std::error_code error;
            if (!fs::exists(path, error)) throw;  // a taken name is tried again, any other failure is the error
        }
    }
}

void remove_copy(const fs::path& path) noexcept {
    (void)remove_guarded_file(path);
    for (const char* suffix : kSidecarSuffixes) (void)remove_guarded_file(sidecar(path, suffix));
}

// Every byte of a regular file into `target`; never waits on a FIFO that took the file's place.
void copy_file_into(const fs::path& source, int target) {
    std::optional<platform::OpenedFile> opened = platform::open_regular_file(source);
    if (!opened) throw AppError::message("Quayline database not found");
    std::string buffer(64 * 1024, '\0');
    while (const std::size_t got = platform::read_some(opened->fd, buffer.data(), buffer.size()))
        platform::write_all(target, std::string_view(buffer.data(), got));
}

QuaylineDatabaseSource copy_upload(const fs::path& data_dir, const std::string& bytes) {
    auto [path, file] = create_private_copy(data_dir);
    try {
        platform::write_all(file.get(), bytes);
        file.close();
    } catch (const AppError&) {
        remove_copy(path);
        throw;
    }
    return {path, true};
}

// The tool's file with the write-ahead log it may still hold, so the copy sees what the tool committed.
QuaylineDatabaseSource copy_named_file(const fs::path& data_dir, const fs::path& source) {
    auto [path, file] = create_private_copy(data_dir);
    try {
        copy_file_into(source, file.get());
        file.close();
        const fs::path wal = sidecar(source, "-wal");
        if (is_regular_file_at(wal)) {
            platform::FileDescriptor wal_copy = platform::create_new_file(sidecar(path, "-wal"), 0600);
            copy_file_into(wal, wal_copy.get());
            wal_copy.close();
        }
    } catch (const AppError&) {
        remove_copy(path);
        throw;
    }
    return {path, true};
}

}  // namespace

QuaylineDatabaseSource prepare_quayline_database(const fs::path& data_dir, const Json& arguments) {
    if (const Json* uploaded = member(arguments, "bytes")) {
        const std::string bytes =
            decode_uploaded_bytes(*uploaded, "invalid Quayline database encoding", "invalid Quayline database byte");
        if (bytes.size() > kQuaylineUploadLimit) throw AppError::message("Quayline database exceeds upload limit");
        return copy_upload(data_dir, bytes);
    }
    const fs::path named(string_member(arguments, "dbPath").value_or(""));
    if (named.empty() || !is_regular_file_at(named)) throw AppError::message("Quayline database not found");
    return copy_named_file(data_dir, named);
}

QuaylineDatabase::QuaylineDatabase(QuaylineDatabaseSource source) : source_(std::move(source)) {
    try {
        // Another program's file: its schema may hold views and triggers meant to harm the reader.
        db_ = open_foreign_database(source_.path, kBusyTimeoutMs);
    } catch (...) {
        release();
        throw;
    }
}

QuaylineDatabase::~QuaylineDatabase() { release(); }

void QuaylineDatabase::release() noexcept {
    db_.reset();  // every statement is closed by now: they live inside the import's own scopes
    if (source_.temporary && !source_.path.empty()) remove_copy(source_.path);
    source_.path.clear();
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
