// list_saved_providers, save_provider and delete_saved_provider: the saved-provider library as the
// user sees it, merged with the providers that config.toml defines.
#include <map>
#include <set>
#include <system_error>

#include "engine/engine.h"
#include "providers/codex_loadability.h"
#include "providers/codex_state.h"
#include "providers/provider_connection.h"
#include "platform/json_files.h"
#include "runtime_settings/runtime_settings.h"
#include "providers/provider_operations.h"
#include "providers/provider_store.h"
#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "storage/provider_table.h"
#include "util/app_error.h"
#include "providers/provider_orderings.h"
#include "platform/files.h"
#include "providers/provider_input.h"
#include "util/json_fields.h"
#include "util/text.h"
#include "providers/config_toml.h"
#include "util/validation.h"

namespace hl {
namespace {

bool flag(const Json& record, const char* key) {
    auto found = record.find(key);
    return found != record.end() && found->is_boolean() && found->get<bool>();
}

bool auth_holds_api_key(const fs::path& codex_home) {
    const Json auth = read_json_or_default(codex_home / "auth.json", Json::object());
    const Json* key = member(auth, "OPENAI_API_KEY");
    return key && key->is_string() && !key->get_ref<const std::string&>().empty();
}

std::string without_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// The providers that config.toml defines as tables with a string base_url, in document order.
std::vector<Json> config_provider_records(const fs::path& codex_home) {
    const fs::path config_path = codex_home / "config.toml";
    if (!is_regular_file_at(config_path)) return {};
    // A file that can't be read as UTF-8 text says no more about providers than one that doesn't parse.
    std::optional<toml::Document> document;
    try {
        document = parse_toml_document(read_file_utf8(config_path));
    } catch (const AppError&) {
        return {};
    }
    toml::Item root = document->root();
    toml::Item providers = root.get("model_providers");
    if (!providers || !providers.is_table()) return {};

    const std::string live_key = root.string_member("model_provider").value_or("");
    const bool live_key_set = root.string_member("model_provider").has_value();
    const std::string top_model = root.string_member("model").value_or(kDefaultModel);
    std::string effort = kDefaultReasoningEffort;
    try {
        effort = validate_reasoning_effort(root.string_member("model_reasoning_effort").value_or(kDefaultReasoningEffort));
    } catch (const AppError&) {
    }
    // auth.json's key is the active table's: another entry listed with it would claim a key Codex
    // never sends there (and a switch would not keep).
    const bool has_api_key = auth_holds_api_key(codex_home);

    std::vector<Json> records;
    for (toml::Item entry : providers.children()) {
        if (!entry.is_table()) continue;
        auto base_url = entry.string_member("base_url");
        if (!base_url) continue;
        std::string key(entry.key());
        toml::Item requires_auth = entry.get("requires_openai_auth");
        records.push_back(Json{
            {"active", live_key_set && key == live_key},
            {"apiKey", ""},
            {"baseUrl", without_trailing_slashes(*base_url)},
            {"hasApiKey", has_api_key && live_key_set && key == live_key},
            {"id", key},
            {"model", entry.string_member("model").value_or(top_model)},
            {"providerName", entry.string_member("name").value_or(key)},
            {"reasoningEffort", effort},
            {"requiresOpenaiAuth", requires_auth ? requires_auth.boolean().value_or(true) : true},
            {"source", "config"},
            {"wireApi", entry.string_member("wire_api").value_or(kDefaultWireApi)},
        });
    }
    return records;
}

// Marks the records a switch would refuse, with the refusal's text, for the page to show.
void add_not_switchable_reasons(Engine& engine, const fs::path& codex_home, std::vector<Json>& records) {
    std::optional<RuntimeSettings> settings;
    try {
        settings = load_runtime_settings(engine.paths, codex_home);
    } catch (const AppError&) {
        return;  // unreadable settings are the switch's own error to report; the list stays usable
    }
    for (Json& record : records)
        if (auto reason = provider_switch_refusal(*settings, record["id"].get<std::string>(),
                                                  record["wireApi"].get<std::string>()))
            record["notSwitchableReason"] = *reason;
}

Json list_providers_of(Engine& engine, const fs::path& codex_home) {
    const std::optional<std::string> active = resolve_active_provider_id(engine.paths, codex_home);
    std::vector<Json> config_records = config_provider_records(codex_home);

    // Saved ids are unique byte for byte, so two that differ only in case are two providers and both
    // are listed. A config.toml entry joins the saved provider of its exact key, else the first one
    // whose key matches it without regard to case. Only saved ids that some entry can join are indexed.
    std::set<std::string> config_keys;
    for (const Json& record : config_records) config_keys.insert(ascii_lower(text_key(record, "id")));
    std::vector<Json> records;
    std::multimap<std::string, std::size_t> by_lower_key;
    std::vector<ProviderRecord> saved_providers = load_saved_providers(engine.paths, SavedKeys::Checked);
    records.reserve(saved_providers.size() + config_records.size());
    for (ProviderRecord& provider : saved_providers) {
        std::string lowered = ascii_lower(provider.id);
        const bool is_active = active.has_value() && provider.id == *active;
        Json record = std::move(provider).to_json();
        record["source"] = "saved";
        record["active"] = is_active;
        if (config_keys.contains(lowered)) by_lower_key.emplace(std::move(lowered), records.size());
        records.push_back(std::move(record));
    }
    std::vector<bool> merged(records.size(), false);
    for (Json& record : config_records) {
        const std::string& key = record["id"].get_ref<const std::string&>();
        const auto [first, last] = by_lower_key.equal_range(ascii_lower(key));
        std::optional<std::size_t> match;
        for (auto at = first; at != last; ++at) {
            if (merged[at->second]) continue;
            if (records[at->second]["id"] == key) {
                match = at->second;
                break;
            }
            if (!match) match = at->second;
        }
        if (!match) {
            records.push_back(std::move(record));
            continue;
        }
        Json& saved = records[*match];
        // The saved key counts only where a switch would use it: at the saved provider's own origin.
        record["hasApiKey"] = flag(record, "hasApiKey") ||
                              (flag(saved, "hasApiKey") && same_origin(saved["baseUrl"].get<std::string>(),
                                                                       record["baseUrl"].get<std::string>()));
        record["source"] = "saved+config";
        record["active"] = saved.contains("active") ? saved["active"] : Json();
        if (saved.contains("apiKeyError")) record["apiKeyError"] = saved["apiKeyError"];
        saved = std::move(record);
        merged[*match] = true;
    }
    add_not_switchable_reasons(engine, codex_home, records);
    sort_providers(records);
    return Json(std::move(records));
}

}  // namespace

Json get_codex_state(Engine& engine, const GetCodexStateArgs& arguments) {
    return read_codex_state(engine.paths, resolve_codex_home(engine.paths, arguments.config_dir));
}

Json list_saved_providers(Engine& engine, const ListSavedProvidersArgs& arguments) {
    return list_providers_of(engine, resolve_codex_home(engine.paths, arguments.config_dir));
}

Json save_provider(Engine& engine, const SaveProviderArgs& arguments) {
    const Json& input = arguments.raw;
    const ProviderInput provider = validate_provider_input(input);
    {
        SQLite::Database db = open_app_db(engine.paths);
        refuse_slug_clash(db, provider, input);
        upsert_provider_row(db, provider);
    }
    for (const ProviderRecord& saved : load_saved_providers(engine.paths, SavedKeys::Withheld))
        if (saved.id == provider.id) return saved.to_json();
    throw AppError::message("saved provider was not found");
}

Json delete_saved_provider(Engine& engine, const DeleteSavedProviderArgs& arguments) {
    const std::string& id = arguments.id;
    const fs::path home = resolve_codex_home(engine.paths, arguments.config_dir);
    const std::optional<std::string> active = resolve_active_provider_id(engine.paths, home);
    if (active && *active == id) throw AppError::message("cannot delete the active provider");
    {
        SQLite::Database db = open_app_db(engine.paths);
        delete_provider_row(db, id);
    }
    // The home already resolved is listed directly, so a path that is not UTF-8 text still works.
    return list_providers_of(engine, home);
}

}  // namespace hl
