#pragma once
// Small databases in the Quayline tool's layout, made by the tests, and the checks that the tool's file
// and the program database come out of an import as they should.

#include <SQLiteCpp/Database.h>

#include <string>
#include <vector>

#include "support/codex_home_fixture.h"
#include "util/base64.h"

namespace hl::test {

inline constexpr const char* kQuaylineSchema = R"sql(
CREATE TABLE providers (id TEXT PRIMARY KEY, app_type TEXT, name TEXT, settings_config TEXT);
CREATE TABLE mcp_servers (id TEXT PRIMARY KEY, name TEXT, server_config TEXT, enabled_codex INTEGER);
CREATE TABLE skills (id TEXT PRIMARY KEY, directory TEXT, repo_owner TEXT, repo_name TEXT, repo_branch TEXT,
                     content_hash TEXT);
)sql";

// A database at `path` built from `sql`, in WAL mode when asked; closed when this returns.
inline void make_quayline_database(const fs::path& path, const std::string& sql, bool wal = false) {
    fs::create_directories(path.parent_path());
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    if (wal) db.exec("PRAGMA journal_mode=WAL");
    db.exec(sql);
}

// The providers an import's answer says it read: those it stored (`stored`, its count) and those the
// library held already.
inline std::size_t providers_read(const Json& answer, const char* stored = "providers") {
    return answer[stored].get<std::size_t>() + answer["providersAlreadySaved"].size();
}

class QuaylineTest : public CodexHomeTest {
protected:
    // A writer of the tool that keeps its lock is given up on after tens of milliseconds, not seconds.
    QuaylineTest() {
        EngineSettings settings = offline_test_settings();
        settings.waits.foreign_database = std::chrono::milliseconds(50);
        engine_ = open_test_engine(home_, settings);
    }

    fs::path source() const { return root_ / "quayline" / "quayline.db"; }

    // Everything the program database holds, as text: unchanged means unchanged.
    std::string program_rows() {
        SQLite::Database db(engine().paths.db_path.string(), SQLite::OPEN_READONLY);
        std::string rows;
        for (const char* table : {"providers", "managed_mcp_servers", "managed_skills"}) {
            SQLite::Statement query(db, std::string("SELECT * FROM ") + table + " ORDER BY 1");
            while (query.executeStep()) {
                rows += table;
                for (int i = 0; i < query.getColumnCount(); ++i) rows += "|" + query.getColumn(i).getString();
                rows += "\n";
            }
        }
        return rows;
    }
    // Names in the data directory that a private copy of an earlier version would have.
    std::vector<std::string> leftover_copies() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(engine_->paths.data_dir)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".tmp")) names.push_back(name);
        }
        return names;
    }
    static std::string upload(const fs::path& path) { return base64_encode(read_file(path)); }
};

}  // namespace hl::test
