/*
 * Gives each skill-view record its JSON object, and reads a provenance object back into a
 * SkillSource.
 */
#include "skills/skill_records.h"

#include "util/json_fields.h"

namespace hl {

void to_json(Json& json, const SkillSource& source) {
    json = Json{{"branch", source.branch}, {"owner", source.owner}, {"repo", source.repo}};
}

std::optional<SkillSource> skill_source_from_json(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    // A branch that is missing or not text becomes "main".
    return SkillSource{std::string(text_key(json, "owner")), std::string(text_key(json, "repo")),
                       string_member(json, "branch").value_or("main")};
}

void to_json(Json& json, const SkillEntry& entry) {
    // A refusal forces enabled and toggleable to false, system skills are never toggleable, and
    // updateAvailable is always false. An absent source or refusal is written as null rather than
    // left out.
    json = Json{{"codexIgnores", entry.codex_refusal ? Json(*entry.codex_refusal) : Json(nullptr)},
                {"contentHash", entry.content_hash},
                {"description", entry.description},
                {"directory", entry.directory},
                {"enabled", entry.enabled && !entry.codex_refusal},
                {"id", entry.id},
                {"kind", entry.system ? "system" : "user"},
                {"name", entry.name},
                {"source", entry.source ? Json(*entry.source) : Json(nullptr)},
                {"toggleable", !entry.system && !entry.codex_refusal},
                {"updateAvailable", false}};
}

void to_json(Json& json, const McpServerEntry& entry) {
    json = Json{{"enabled", entry.enabled}, {"id", entry.id}, {"name", entry.name}, {"serverConfig", entry.server_config}};
    // The key is omitted entirely when the server isn't shadowed.
    if (entry.shadowed) json["shadowed"] = true;
}

}  // namespace hl
