#pragma once
// A fresh temporary home (data directory, key file, Codex home) with the engine over it, for tests of
// the operations on a Codex home: called in-process through the dispatcher or the services, or run as
// build/harborlite-invoke in a separate process on the same directories. Codex's side of the home is
// made as Codex makes it: state databases with a `threads` table, and rollout files.

#include <sys/stat.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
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

struct ThreadRow {
    std::string id;
    std::optional<std::string> provider;
    std::string rollout_path;
    std::string cwd;
};

// Names in a directory, sorted.
inline std::vector<std::string> entries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Size, inode and modification time: a file left alone keeps all three.
inline std::string file_stamp(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "missing";
    return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

// Codex's threads table (the columns the program reads, and one it doesn't), in WAL mode as Codex keeps it.
inline void make_state_database(const fs::path& path, const std::vector<ThreadRow>& rows,
                                const std::string& columns = "id TEXT PRIMARY KEY, rollout_path TEXT, "
                                                             "model_provider TEXT, cwd TEXT, title TEXT") {
    fs::create_directories(path.parent_path());
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("CREATE TABLE threads (" + columns + ")");
    if (rows.empty()) return;
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, "INSERT INTO threads (id, rollout_path, model_provider, cwd) VALUES (?, ?, ?, ?)");
    for (const ThreadRow& row : rows) {
        insert.bind(1, row.id);
        insert.bind(2, row.rollout_path);
        if (row.provider) insert.bind(3, *row.provider); else insert.bind(3);
        insert.bind(4, row.cwd);
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

// "id=provider" of every row, by id.
inline std::string thread_providers(const fs::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT group_concat(id || '=' || COALESCE(model_provider, 'NULL'), ',') FROM "
                         "(SELECT * FROM threads ORDER BY id)").getString();
}

// The lines Codex writes for one session: session_meta first, then turn records.
inline std::string rollout_text(const std::string& id, const std::string& provider, const std::string& cwd = "/work") {
    return "{\"timestamp\":\"2026-01-01T00:00:00Z\",\"type\":\"session_meta\",\"payload\":{\"id\":\"" + id +
           "\",\"cwd\":\"" + cwd + "\",\"model_provider\":\"" + provider + "\"}}\n" +
           "{\"timestamp\":\"2026-01-01T00:00:01Z\",\"type\":\"response_item\",\"payload\":{\"type\":\"message\","
           "\"role\":\"user\",\"content\":[{\"type\":\"input_text\",\"text\":\"hello  there\"}]}}\n";
}

class CodexHomeTest : public ::testing::Test {
protected:
    // The engine opens with the fixture, or when engine() is first called: tests that only run the program
    // as a separate process leave the data directory to it, and those that lay out Codex's files first
    // open it over them.
    enum class EngineUse { InProcess, OnFirstUse, ProcessOnly = OnFirstUse };

    explicit CodexHomeTest(EngineUse use = EngineUse::InProcess) {
        fs::create_directories(home_.codex_home());
        root_ = fs::canonical(home_.root());
        codex_home_ = fs::canonical(home_.codex_home());
        if (use == EngineUse::InProcess) engine_ = open_test_engine(home_);
    }

    Engine& engine() {
        if (!engine_) engine_ = open_test_engine(home_);
        return *engine_;
    }
    fs::path config_path() const { return codex_home_ / "config.toml"; }
    fs::path auth_path() const { return codex_home_ / "auth.json"; }
    fs::path state_path() const { return home_.data_dir() / "state.json"; }
    fs::path backups_dir() const { return home_.data_dir() / "backups"; }

    // An operation through the dispatcher, as the page calls it.
    Json call(std::string_view operation, const Json& arguments = Json::object()) {
        return run_operation(engine(), operation, arguments);
    }

    // A session of the home: its rollout file under sessions/ and its row.
    ThreadRow session(const std::string& id, const std::string& provider) {
        const fs::path rollout = codex_home_ / "sessions" / "2026" / ("rollout-" + id + ".jsonl");
        write_file(rollout, rollout_text(id, provider));
        return {id, provider, rollout.string(), "/work"};
    }
    void set_runtime(const Json& entry) { write_runtime_settings(state_path(), codex_home_, entry); }

    // The record of a new backup, in its wire form.
    Json backup(std::string_view reason = "test", const std::vector<fs::path>& externals = {}) {
        const std::vector<std::string> texts(externals.begin(), externals.end());
        return create_backup(engine().paths, codex_home_, reason, texts, false);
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
