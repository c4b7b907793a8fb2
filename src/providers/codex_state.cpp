#include "providers/codex_state.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "backups/config_change_notes.h"
#include "providers/codex_loadability.h"
#include "providers/provider_connection.h"
#include "providers/provider_store.h"
#include "runtime_settings/runtime_settings.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "util/json_text.h"
#include "util/path_text.h"
#include "util/text.h"
#include "util/utf8.h"
#include "providers/config_toml.h"
#include "util/validation.h"
#include "platform/json_files.h"
#include "util/json_fields.h"

namespace hl {
namespace {

std::optional<std::string> read_text_or_none(const fs::path& path) {
    try {
        return read_file_utf8(path);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

std::optional<toml::Document> parse_or_none(std::string_view text) {
    try {
        return parse_toml_document(text);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

bool provider_matches_config(const ProviderRecord& record, const ProviderEndpoint& live) {
    return record.model == live.model && record.reasoning_effort == live.reasoning_effort &&
           ascii_lower(without_trailing_slashes(record.base_url)) == live.base_url &&
           wire_api_text(record.wire_api) == live.wire_api;
}

// The one candidate whose member that `field` reads is `value`; nothing when none or several are.
const ProviderRecord* only_one_with(const std::vector<ProviderRecord>& candidates,
                                    std::string ProviderRecord::*field, const std::string& value) {
    const ProviderRecord* found = nullptr;
    for (const ProviderRecord& candidate : candidates) {
        if (candidate.*field == value) {
            if (found) return nullptr;
            found = &candidate;
        }
    }
    return found;
}

}  // namespace

std::optional<std::string> resolve_active_provider_id(const AppPaths& paths, const fs::path& codex_home) {
    auto text = read_text_or_none(codex_home / "config.toml");
    if (!text) return std::nullopt;
    auto document = parse_or_none(*text);
    if (!document) return std::nullopt;
    toml::Item root = document->root();

    ProviderEndpoint live;
    live.model = root.string_member("model").value_or("");
    // An effort Codex accepts but this program does not know (such as "minimal") matches no saved
    // provider, whose efforts are always one of the four; it is no reason to fail every caller.
    try {
        live.reasoning_effort = validate_reasoning_effort(root.string_member("model_reasoning_effort").value_or(kDefaultReasoningEffort));
    } catch (const AppError&) {
        return std::nullopt;
    }
    std::string live_key = root.string_member("model_provider").value_or("");

    toml::Item providers = root.get("model_providers");
    if (!providers || !providers.is_table()) return std::nullopt;
    toml::Item entry = providers.get(live_key);
    if (!entry || !entry.is_table()) return std::nullopt;
    const std::string table_url = entry.string_member("base_url").value_or("");
    live.base_url = ascii_lower(without_trailing_slashes(table_url));
    live.wire_api = ascii_lower(entry.string_member("wire_api").value_or(kDefaultWireApi));

    // A table under any key but the shared alias is the saved provider of that id (as the list joins
    // them), or no saved provider: marking another would mark two rows.
    const RuntimeSettings settings = load_runtime_settings(paths, codex_home);
    if (!settings.shared_conversations() || live_key != settings.conversation_provider_alias) {
        const std::optional<ProviderRecord> named = load_saved_provider(paths, live_key);
        return named && same_origin(named->base_url, table_url) ? std::optional(named->id) : std::nullopt;
    }

    // The shared alias was written from one saved provider: those holding its values, the one whose name
    // a switch wrote there first. One whose values were saved since (the user kept Codex as it was) is
    // still the one Codex uses. The store's index finds the candidates; keys stay sealed unless a tie
    // between several needs theirs.
    std::vector<ProviderRecord> candidates;
    for (ProviderRecord& record : load_saved_providers_for(paths, live))
        if (provider_matches_config(record, live)) candidates.push_back(std::move(record));
    if (const std::optional<std::string> name = entry.string_member("name")) {
        const auto named = [&](std::vector<ProviderRecord> records) {
            std::erase_if(records, [&](const ProviderRecord& record) { return record.provider_name != *name; });
            return records;
        };
        std::vector<ProviderRecord> written_from = named(candidates);
        // Saved since with another model or effort, still at the table's origin: one of that name at
        // another host is not what Codex uses, and the table may be the user's own.
        if (written_from.empty()) {
            written_from = named(load_saved_providers(paths, SavedKeys::Withheld));
            std::erase_if(written_from, [&](const ProviderRecord& record) { return !same_origin(record.base_url, table_url); });
        }
        if (!written_from.empty()) candidates = std::move(written_from);
    }

    if (candidates.empty()) return std::nullopt;
    if (candidates.size() == 1) return candidates.front().id;

    Json auth = read_json_or_default(codex_home / "auth.json", Json::object());
    std::string auth_key = string_member(auth, "OPENAI_API_KEY").value_or("");
    if (auth_key.empty()) return std::nullopt;
    for (ProviderRecord& candidate : candidates) candidate.api_key = readable_saved_provider_key(paths, candidate.id);
    const ProviderRecord* holder = only_one_with(candidates, &ProviderRecord::api_key, auth_key);
    return holder ? std::optional(holder->id) : std::nullopt;
}

void to_json(Json& json, const CodexState& state) {
    const auto optional_text = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(); };
    json = Json{{"activeProviderId", optional_text(state.active_provider_id)},
                {"authExists", state.auth_exists},
                {"codexDir", state.codex_dir},
                {"configExists", state.config_exists},
                {"configProblem", optional_text(state.config_problem)},
                {"configText", state.config_text},
                {"configUnreadable", state.config_unreadable},
                {"instructionEnabled", state.instruction_file.has_value()},
                {"instructionFile", optional_text(state.instruction_file)},
                {"model", state.model},
                {"modelProvider", state.model_provider},
                {"reasoningEffort", state.reasoning_effort}};
    if (!state.interrupted_changes.empty()) json["interruptedChanges"] = state.interrupted_changes;
    if (!state.credential_notes.empty()) json["credentialNotes"] = state.credential_notes;
}

CodexState read_codex_state(const AppPaths& paths, const fs::path& codex_home) {
    const fs::path config_path = codex_home / "config.toml";
    ConfigFileText config = read_config_for_view(config_path);
    std::string& text = config.text;
    auto document = parse_or_none(text);
    // A file that parses can still be one Codex refuses to load (a root `profile` key, a reserved
    // provider name): it is no more usable than one that doesn't parse.
    if (!config.problem && document) config.problem = config_codex_refusal(text);
    auto root_string = [&](std::string_view key) -> std::optional<std::string> {
        return document ? document->root().string_member(key) : std::nullopt;
    };
    return CodexState{
        .active_provider_id = resolve_active_provider_id(paths, codex_home),
        .auth_exists = is_regular_file_at(codex_home / "auth.json"),
        .codex_dir = path_text(codex_home),
        .config_exists = is_regular_file_at(config_path),
        .config_text = text,
        .config_problem = std::move(config.problem),
        .config_unreadable = config.unreadable,
        .instruction_file = root_string("model_instructions_file"),
        .model = root_string("model").value_or(""),
        .model_provider = root_string("model_provider").value_or(""),
        .reasoning_effort = root_string("model_reasoning_effort").value_or(kDefaultReasoningEffort),
    };
}

CodexState codex_state_answer(const AppPaths& paths, const fs::path& codex_home) {
    CodexState state = read_codex_state(paths, codex_home);
    state.interrupted_changes = take_unanswered_change_notes(paths, codex_home);
    return state;
}

}  // namespace hl
