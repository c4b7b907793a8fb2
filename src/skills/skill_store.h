#pragma once
// The table `managed_skills` of the program database: every statement on it.

#include <functional>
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

// What becomes of a stored row, given its id and directory: the id it has from now on (its own to stay),
// or nothing to delete it.
using SkillRowKey = std::function<std::optional<std::string>(const std::string& id, const std::string& directory)>;

// Moves or deletes every row as `key_of` says. A row that stays keeps its id; a row whose new id another
// row already holds or takes is deleted, so no row is merged into another. Inside the caller's transaction.
void rekey_skill_rows(SQLite::Database& db, const SkillRowKey& key_of);

}  // namespace hl
