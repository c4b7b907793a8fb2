#pragma once
// A fresh temporary home (data directory, key file, Codex home) with the engine over it, for tests of
// the operations on a Codex home: called in-process through the dispatcher or the services, or run as
// build/harborlite-invoke in a separate process on the same directories.

#include <sys/stat.h>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backups/create_backup.h"
#include "engine/engine.h"
#include "lib/operation_table.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "support/app_error_assertions.h"
#include "support/invoke_tool.h"
#include "support/temp_home.h"
#include "support/test_engine.h"
#include "support/test_files.h"
#include "util/json.h"
#include "util/json_text.h"

namespace hl::test {

namespace fs = std::filesystem;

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

class CodexHomeTest : public ::testing::Test {
protected:
    // Tests that only run the program as a separate process leave the data directory to it.
    enum class EngineUse { InProcess, ProcessOnly };

    explicit CodexHomeTest(EngineUse use = EngineUse::InProcess) {
        fs::create_directories(home_.codex_home());
        root_ = fs::canonical(home_.root());
        codex_home_ = fs::canonical(home_.codex_home());
        if (use == EngineUse::InProcess) engine_ = open_test_engine(home_);
    }

    Engine& engine() { return *engine_; }
    fs::path config_path() const { return codex_home_ / "config.toml"; }
    fs::path auth_path() const { return codex_home_ / "auth.json"; }
    fs::path state_path() const { return home_.data_dir() / "state.json"; }
    fs::path backups_dir() const { return home_.data_dir() / "backups"; }

    // An operation through the dispatcher, as the page calls it.
    Json call(std::string_view operation, const Json& arguments = Json::object()) {
        return run_operation(*engine_, operation, arguments);
    }
    void set_runtime(const Json& entry) { write_runtime_settings(state_path(), codex_home_, entry); }

    // The record of a new backup, in its wire form.
    Json backup(std::string_view reason = "test", const std::vector<fs::path>& externals = {}) {
        return create_backup(engine_->paths, codex_home_, reason, externals, false);
    }
    fs::path backup_dir(const Json& record) const { return backups_dir() / record.at("id").get<std::string>(); }
    Json stored_record(const Json& record) const { return parse_json_text(read_file(backup_dir(record) / "metadata.json")); }
    std::size_t backup_count() const { return count_backups(backups_dir()); }
    // The names in the backups directory, sorted.
    std::vector<std::string> backup_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(backups_dir())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempHome home_;
    fs::path root_;
    fs::path codex_home_;
    std::shared_ptr<Engine> engine_;
};

}  // namespace hl::test
