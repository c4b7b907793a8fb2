#pragma once
// The table `managed_skills` of the program database: every statement on it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

namespace hl {

struct SkillRow {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::string directory;
    std::optional<std::string> source_path;  // where the skill came from, as the recorder wrote it
    std::optional<std::string> content_hash;
    bool enabled = false;
};

// The skills found in a Codex home: each row inserted, or a row of its id takes its directory, content
// hash and enabled flag (keeping the name, description and source it was recorded with).
void save_scanned_skill_rows(SQLite::Database& db, const std::vector<SkillRow>& rows, std::string_view now);
// Skills installed from another tool: each row inserted, or a row of its id takes its source and
// content hash (keeping its directory and enabled flag).
void save_imported_skill_rows(SQLite::Database& db, const std::vector<SkillRow>& rows, std::string_view now);
// A skill turned on or off; an id without a row changes nothing.
void set_skill_row_enabled(SQLite::Database& db, std::string_view id, bool enabled, std::string_view now);

}  // namespace hl
