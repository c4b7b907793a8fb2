/*
 * Looks up a record's text columns and writes a record as a JSON object for the sessions view.
 */
#include "sessions/session_record.h"

namespace hl {

// Null both when the column is absent and when it holds a non-text value; callers can't tell the
// two apart.
const std::string* SessionRecord::text(std::string_view column) const {
    for (const auto& [name, value] : columns) {
        if (name == column) return std::get_if<std::string>(&value);
    }
    return nullptr;
}

// The four fixed keys are written after the columns, so they win over a column of the same name.
void to_json(Json& json, const SessionRecord& record) {
    json = Json::object();
    for (const auto& [name, value] : record.columns) {
        Json& member = json[std::string(name)];
        std::visit(
            [&](const auto& held) {
                if constexpr (std::is_same_v<std::decay_t<decltype(held)>, std::monostate>) member = nullptr;
                else member = held;
            },
            value);
    }
    json["database"] = record.database;
    json["mismatch"] = record.mismatch;
    json["projectPath"] = record.project.path;
    json["projectName"] = record.project.name;
}

}  // namespace hl
