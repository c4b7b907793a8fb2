/*
 * Turns rows of the Quayline tool's database into this program's records: a provider's settings
 * JSON becomes a ProviderInput with defaults, and a skill row's directory and repository fields
 * become a name and a compact JSON source path. The three readers run a statement inside
 * sqlite_call and collect every row into a vector. Providers take columns 0 to 2, while MCP
 * servers take columns 1 to 3 and skip the id in column 0, so a caller's SELECT must keep the
 * order id, name, config, enabled.
 */
#include "imports/quayline_records.h"

#include "storage/app_db.h"
#include "util/json_fields.h"
#include "util/json_text.h"
#include "util/utf8.h"
#include "util/validation.h"

namespace hl {

// Whenever "reasoning_effort" is present it is the only key used: a non-string value there keeps
// the default rather than falling back to "reasoningEffort".
ProviderInput quayline_settings_to_provider_input(std::string_view id, std::string_view name, const Json& settings) {
    std::string effort = kDefaultReasoningEffort;
    if (const Json* snake = member(settings, "reasoning_effort")) {
        if (snake->is_string()) effort = snake->get<std::string>();
    } else {
        effort = string_member(settings, "reasoningEffort").value_or(effort);
    }
    // A missing or non-boolean "requires_openai_auth" counts as true. An absent base_url or
    // api_key becomes empty text, while model and wire_api fall back to their defaults.
    const Json* auth = member(settings, "requires_openai_auth");
    return {.id = std::string(id),
            .provider_name = std::string(name),
            .base_url = string_member(settings, "base_url").value_or(""),
            .model = string_member(settings, "model").value_or(kDefaultModel),
            .api_key = string_member(settings, "api_key").value_or(""),
            .wire_api = string_member(settings, "wire_api").value_or(kDefaultWireApi),
            .requires_openai_auth = auth && auth->is_boolean() ? auth->get<bool>() : true,
            .reasoning_effort = std::move(effort)};
}

std::string QuaylineSkill::name() const {
    std::string_view rest = directory;
    std::string_view last;
    // Empty parts and "." are skipped, so doubled or trailing separators don't matter. For
    // "skills/my-tool/./" the parts are "skills", "my-tool" and ".", and the name is "my-tool".
    while (!rest.empty()) {
        const std::size_t cut = rest.find_first_of("/\\");
        const std::string_view part = rest.substr(0, cut);
        if (!part.empty() && part != ".") last = part;
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    // An empty directory, one made only of separators or ".", a last part of "..", or text that is
    // not UTF-8 all give "skill".
    if (last.empty() || last == ".." || !is_valid_utf8(last)) return "skill";
    return std::string(last);
}

std::string QuaylineSkill::source_path() const {
    // Owner and repo are written as read, even when empty; only the branch has a default.
    return json_compact(Json{{"branch", branch.value_or("main")}, {"owner", owner}, {"repo", repo}});
}

std::vector<QuaylineProviderRow> read_quayline_providers(SQLite::Database& db, const std::string& sql) {
    return sqlite_call([&] {
        std::vector<QuaylineProviderRow> rows;
        SQLite::Statement query(db, sql);
        while (query.executeStep())
            rows.push_back({column_utf8_text(query, 0), column_utf8_text(query, 1), column_utf8_text(query, 2)});
        return rows;
    });
}

std::vector<QuaylineMcpServer> read_quayline_mcp_servers(SQLite::Database& db, const std::string& sql) {
    return sqlite_call([&] {
        std::vector<QuaylineMcpServer> rows;
        SQLite::Statement query(db, sql);
        while (query.executeStep()) rows.push_back({column_utf8_text(query, 1), column_utf8_text(query, 2), column_bool(query, 3)});
        return rows;
    });
}

std::vector<QuaylineSkill> read_quayline_skills(SQLite::Database& db) {
    return sqlite_call([&] {
        std::vector<QuaylineSkill> rows;
        SQLite::Statement query(db, "SELECT directory,repo_owner,repo_name,repo_branch,content_hash FROM skills");
        while (query.executeStep())
            rows.push_back({column_utf8_text(query, 0), column_utf8_text(query, 1), column_utf8_text(query, 2),
                            column_utf8_text_or_null(query, 3), column_utf8_text_or_null(query, 4)});
        return rows;
    });
}

}  // namespace hl
