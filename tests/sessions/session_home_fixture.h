#pragma once
// A generated Codex home: state databases with a `threads` table and rollout files as Codex writes
// them, in a temporary home with the engine over it.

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
#include <vector>

#include "support/invoke_tool.h"
#include "support/temp_home.h"
#include "support/test_engine.h"
#include "support/test_files.h"
#include "util/json_text.h"

namespace hl::test {

namespace fs = std::filesystem;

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

class SessionHomeTest : public ::testing::Test {
protected:
    SessionHomeTest() {
        fs::create_directories(temp_.codex_home());
        home_ = fs::canonical(temp_.codex_home());
        root_ = fs::canonical(temp_.root());
    }

    Engine& engine() {
        if (!engine_) engine_ = open_test_engine(temp_);
        return *engine_;
    }

    // A session of the home: its rollout file under sessions/ and its row.
    ThreadRow session(const std::string& id, const std::string& provider) {
        const fs::path rollout = home_ / "sessions" / "2026" / ("rollout-" + id + ".jsonl");
        write_file(rollout, rollout_text(id, provider));
        return {id, provider, rollout.string(), "/work"};
    }

    std::size_t backup_count() const {
        std::error_code error;
        std::size_t count = 0;
        for (fs::directory_iterator it(temp_.data_dir() / "backups", error), end; !error && it != end; ++it) ++count;
        return count;
    }

    TempHome temp_;
    fs::path home_;
    fs::path root_;
    std::shared_ptr<Engine> engine_;
};

}  // namespace hl::test
