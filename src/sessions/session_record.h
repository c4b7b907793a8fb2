#pragma once
// One thread of Codex's state databases as the sessions view lists it, and its wire form.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sessions/session_project.h"
#include "util/json.h"

namespace hl {

// A column's value as SQLite holds it: null (also for a real that is not finite), an integer, a real, or
// text (lossy UTF-8, a blob as its base64 text).
using ColumnValue = std::variant<std::monostate, long long, double, std::string>;

struct SessionRecord {
    std::vector<std::pair<std::string_view, ColumnValue>> columns;  // those the table has, in THREAD_COLUMNS order
    std::string database;
    bool mismatch = false;  // the provider column is not the target's text
    SessionProject project;

    // The column's text, when the table has the column and it holds text.
    const std::string* text(std::string_view column) const;
};

// The columns by their names, then database, mismatch, projectPath and projectName.
void to_json(Json& json, const SessionRecord& record);

}  // namespace hl
