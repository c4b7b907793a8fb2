#pragma once
// The Codex-home fixture for the skill and MCP operations: skill folders in the Codex home, and the
// rows those operations keep in the app database.

#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "storage/app_db.h"
#include "support/codex_home_fixture.h"

namespace hl::test {

class SkillsFixture : public CodexHomeTest {
protected:
    // A SKILL.md that Codex loads: front matter with a description, and `name` unless it is empty (Codex
    // then names the skill after its folder).
    static std::string skill_md(std::string_view name = {}, std::string_view description = "A skill") {
        return "---\n" + (name.empty() ? std::string() : "name: " + std::string(name) + "\n") +
               "description: " + std::string(description) + "\n---\n";
    }

    // A skill folder below `relative` (e.g. "skills/foo") with a SKILL.md of `manifest`.
    fs::path add_skill(const fs::path& relative, std::string_view manifest = skill_md()) {
        write_file(codex_home_ / relative / "SKILL.md", manifest);
        return codex_home_ / relative;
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
};

}  // namespace hl::test
