#pragma once
// A data directory and a Codex home in a fresh temporary home, with the engine over them.

#include <sys/stat.h>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backups/create_backup.h"
#include "support/invoke_tool.h"
#include "support/temp_home.h"
#include "support/test_engine.h"
#include "util/app_error.h"
#include "util/json_text.h"

namespace hl::test {

namespace fs = std::filesystem;

// The text of the AppError that `body` throws, or "" when it throws none.
template <class Body>
std::string error_of(Body&& body) {
    try {
        body();
        return "";
    } catch (const AppError& error) {
        return error.text();
    }
}

inline void write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline ino_t inode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_ino;
}

// A database like Codex's state database, whose table `threads` holds one row of the given id.
inline void make_database(const fs::path& path, std::string_view id) {
    fs::create_directories(path.parent_path());
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE IF NOT EXISTS threads (id TEXT); DELETE FROM threads;");
    db.exec("INSERT INTO threads VALUES ('" + std::string(id) + "')");
}

inline std::string database_rows(const fs::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT group_concat(id, ',') FROM (SELECT id FROM threads ORDER BY id)").getString();
}

class BackupTest : public ::testing::Test {
protected:
    BackupTest() {
        fs::create_directories(home_.codex_home());
        root_ = fs::canonical(home_.root());
        codex_home_ = fs::canonical(home_.codex_home());
        engine_ = open_test_engine(home_);
    }

    Json backup(std::string_view reason = "test", const std::vector<fs::path>& externals = {}) {
        return create_backup(engine_->paths, codex_home_, reason, externals, false);
    }
    fs::path backup_dir(const Json& record) const { return engine_->paths.backups_dir / record.at("id").get<std::string>(); }
    Json stored_record(const Json& record) const { return parse_json_text(read(backup_dir(record) / "metadata.json")); }

    // The names in the backups directory, sorted.
    std::vector<std::string> backup_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(engine_->paths.backups_dir)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The program run as a separate process on the same data directory and Codex home.
    static Json invoke_ok(const std::string& command, const Json& arguments) {
        const InvokeResult result = run_invoke_tool(command, arguments.dump());
        EXPECT_EQ(result.status, 0) << command << ": " << result.err;
        return result.status == 0 ? parse_json_text(result.out) : Json();
    }
    static std::string invoke_error(const std::string& command, const Json& arguments) {
        const InvokeResult result = run_invoke_tool(command, arguments.dump());
        EXPECT_EQ(result.status, 1) << command << ": " << result.out;
        std::string text = result.err;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    TempHome home_;
    fs::path root_;
    fs::path codex_home_;
    std::shared_ptr<Engine> engine_;
};

}  // namespace hl::test
