#pragma once
// An engine on a temporary home whose Codex home gets skill folders and a config.toml, with the skill
// and MCP operations called through the dispatcher.

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lib/operation_table.h"
#include "engine/engine.h"
#include "storage/app_db.h"
#include "support/error_text.h"
#include "support/temp_home.h"
#include "support/test_engine.h"
#include "util/json.h"

namespace hl::test {

namespace fs = std::filesystem;

inline void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

class SkillsFixture : public ::testing::Test {
protected:
    SkillsFixture() {
        fs::create_directories(temp_.codex_home());
        home_ = fs::canonical(temp_.codex_home());
        engine_ = open_test_engine(temp_);
    }

    const fs::path& home() const { return home_; }
    fs::path config_path() const { return home_ / "config.toml"; }

    // A skill folder below `relative` (e.g. "skills/foo") with a SKILL.md of `manifest`.
    fs::path add_skill(const fs::path& relative, std::string_view manifest = "# Skill\n") {
        write_text(home_ / relative / "SKILL.md", manifest);
        return home_ / relative;
    }

    Json call(std::string_view operation, const Json& arguments = Json::object()) {
        return run_operation(*engine_, operation, arguments);
    }

    std::string failure(std::string_view operation, const Json& arguments) {
        std::string text = error_text([&] { run_operation(*engine_, operation, arguments); });
        if (text == "no error") ADD_FAILURE() << operation << " succeeded";
        return text;
    }

    // Rows of a query, each row's columns joined with "|" (NULL as "<null>").
    std::vector<std::string> rows(const std::string& sql) {
        SQLite::Database db = open_app_db(engine_->paths);
        SQLite::Statement query(db, sql);
        std::vector<std::string> out;
        while (query.executeStep()) {
            std::string row;
            for (int i = 0; i < query.getColumnCount(); ++i) {
                if (i) row += '|';
                row += query.getColumn(i).isNull() ? "<null>" : query.getColumn(i).getString();
            }
            out.push_back(row);
        }
        return out;
    }

    void exec(const std::string& sql) {
        SQLite::Database db = open_app_db(engine_->paths);
        db.exec(sql);
    }

    std::size_t backup_count() const {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(engine_->paths.backups_dir))
            if (fs::exists(entry.path() / "metadata.json")) ++count;
        return count;
    }

    TempHome temp_;
    fs::path home_;
    std::shared_ptr<Engine> engine_;
};

}  // namespace hl::test
