#include "providers/provider_listing.h"

#include <functional>
#include <map>

#include "platform/files.h"
#include "platform/json_files.h"
#include "providers/codex_loadability.h"
#include "providers/codex_state.h"
#include "providers/config_toml.h"
#include "providers/provider_connection.h"
#include "providers/provider_orderings.h"
#include "providers/provider_store.h"
#include "runtime_settings/runtime_settings.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "util/text.h"
#include "util/validation.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

bool auth_holds_api_key(const fs::path& codex_home) {
    const Json auth = read_json_or_default(codex_home / "auth.json", Json::object());
    const Json* key = member(auth, "OPENAI_API_KEY");
    return key && key->is_string() && !key->get_ref<const std::string&>().empty();
}

// The providers that config.toml, as `document`, defines as tables with a string base_url, in document
// order; `has_api_key`: auth.json holds an API key.
std::vector<ProviderListEntry> config_provider_entries_of(const toml::Document& document, bool has_api_key) {
    toml::Item root = document.root();
    toml::Item providers = root.get("model_providers");
    if (!providers || !providers.is_table()) return {};

    const std::optional<std::string> live_key = root.string_member("model_provider");
    const std::string top_model = root.string_member("model").value_or(kDefaultModel);
    std::string effort = kDefaultReasoningEffort;
    try {
        effort = validate_reasoning_effort(root.string_member("model_reasoning_effort").value_or(kDefaultReasoningEffort));
    } catch (const AppError&) {
    }
    std::vector<ProviderListEntry> entries;
    for (toml::Item table : providers.children()) {
        if (!table.is_table()) continue;
        auto base_url = table.string_member("base_url");
        if (!base_url) continue;
        std::string key(table.key());
        const bool live = live_key && key == *live_key;
        toml::Item requires_auth = table.get("requires_openai_auth");
        ProviderListEntry entry{
            .provider = {.id = key,
                         .provider_name = table.string_member("name").value_or(key),
                         .base_url = without_trailing_slashes(*base_url),
                         .model = table.string_member("model").value_or(top_model),
                         .has_api_key = has_api_key && live,
                         .requires_openai_auth = requires_auth ? requires_auth.boolean().value_or(true) : true,
                         .reasoning_effort = effort},
            .source = ProviderSource::Config,
            .active = live};
        const std::string wire_api = table.string_member("wire_api").value_or(kDefaultWireApi);
        if (std::optional<WireApi> known = parse_wire_api(wire_api))
            entry.provider.wire_api = *known;
        else
            entry.unknown_wire_api = wire_api;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<ProviderListEntry> config_provider_entries(const fs::path& codex_home) {
    const fs::path config_path = codex_home / "config.toml";
    if (!is_regular_file_at(config_path)) return {};
    // A file that can't be read as UTF-8 text says no more about providers than one that doesn't parse.
    std::optional<toml::Document> document;
    try {
        document = parse_toml_document(read_file_utf8(config_path));
    } catch (const AppError&) {
        return {};
    }
    // auth.json's key is the active table's: another entry listed with it would claim a key Codex
    // never sends there (and a switch would not keep).
    return config_provider_entries_of(*document, auth_holds_api_key(codex_home));
}

// Marks the entries a switch would refuse, with the refusal's text, for the page to show.
void add_not_switchable_reasons(const std::optional<RuntimeSettings>& settings, std::vector<ProviderListEntry>& entries) {
    if (!settings) return;  // unreadable settings are the switch's own error to report; the list stays usable
    for (ProviderListEntry& entry : entries)
        entry.not_switchable_reason = provider_switch_refusal(*settings, entry.provider.id, entry.provider.wire_api);
}

std::optional<RuntimeSettings> settings_or_none(const AppPaths& paths, const fs::path& codex_home) {
    try {
        return load_runtime_settings(paths, codex_home);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

// The saved provider a config.toml table is, if any: the one of its exact id at the same origin (a
// table a switch wrote under the provider's id, or left there), or, for the live table under the shared
// alias, the saved provider whose values it holds. Any other table, whatever its key, is a row of its
// own: joining it would show its values under a saved provider's name and send that provider's switch,
// edit and key to another host.
std::optional<std::size_t> saved_of_table(const ProviderListEntry& table, const std::vector<ProviderListEntry>& entries,
                                          const std::map<std::string, std::size_t, std::less<>>& by_id,
                                          const std::optional<std::string>& active,
                                          const std::optional<RuntimeSettings>& settings) {
    const std::string& key = table.provider.id;
    const bool live_alias = table.active && settings && settings->shared_conversations() &&
                            key == settings->conversation_provider_alias;
    if (live_alias && active) {
        if (auto at = by_id.find(*active); at != by_id.end()) return at->second;
    }
    const auto at = by_id.find(key);
    if (at == by_id.end() || !same_origin(entries[at->second].provider.base_url, table.provider.base_url))
        return std::nullopt;
    return at->second;
}

// The saved providers as the list's first rows, each as itself under its own id (ids that differ only in
// case are two providers and two rows), and the index the join looks them up by.
struct SavedRows {
    std::vector<ProviderListEntry> entries;
    std::map<std::string, std::size_t, std::less<>> by_id;
};
SavedRows saved_rows(std::vector<ProviderRecord> saved_providers, const std::optional<std::string>& active,
                     std::size_t more) {
    SavedRows rows;
    rows.entries.reserve(saved_providers.size() + more);
    for (ProviderRecord& provider : saved_providers) {
        const bool is_active = active.has_value() && provider.id == *active;
        rows.by_id.emplace(provider.id, rows.entries.size());
        rows.entries.push_back({.provider = std::move(provider), .source = ProviderSource::Saved, .active = is_active});
    }
    return rows;
}

}  // namespace

std::vector<ProviderListEntry> list_providers(const AppPaths& paths, const fs::path& codex_home) {
    const std::optional<std::string> active = resolve_active_provider_id(paths, codex_home);
    const std::optional<RuntimeSettings> settings = settings_or_none(paths, codex_home);

    std::vector<ProviderListEntry> config_entries = config_provider_entries(codex_home);
    SavedRows rows = saved_rows(load_saved_providers(paths, SavedKeys::Checked), active, config_entries.size());
    std::vector<ProviderListEntry>& entries = rows.entries;
    for (ProviderListEntry& table : config_entries) {
        const std::optional<std::size_t> match = saved_of_table(table, entries, rows.by_id, active, settings);
        if (!match) {
            entries.push_back(std::move(table));
            continue;
        }
        // The table is that provider: the row shows the saved values (those a switch from it writes),
        // and whether Codex uses it now.
        ProviderListEntry& saved = entries[*match];
        saved.source = ProviderSource::SavedAndConfig;
        saved.active = saved.active || table.active;
        saved.provider.has_api_key = saved.provider.has_api_key || table.provider.has_api_key;
    }
    add_not_switchable_reasons(settings, entries);
    sort_providers(entries);
    return std::move(rows.entries);
}

bool holds_users_table(const AppPaths& paths, const fs::path& codex_home, std::string_view config_text,
                       std::string_view key) {
    const toml::Document document = parse_toml_document(config_text);
    if (!document.get("model_providers").get(key)) return false;
    for (const ProviderListEntry& table : config_provider_entries_of(document, false)) {
        if (table.provider.id != key) continue;
        const std::optional<std::string> active = resolve_active_provider_id(paths, codex_home);
        const SavedRows saved = saved_rows(load_saved_providers(paths, SavedKeys::Withheld), active, 0);
        return !saved_of_table(table, saved.entries, saved.by_id, active, settings_or_none(paths, codex_home));
    }
    // A table the list doesn't show joins no saved provider either.
    return true;
}

}  // namespace hl
