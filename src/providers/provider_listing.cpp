#include "providers/provider_listing.h"

#include <map>
#include <set>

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

// The providers that config.toml defines as tables with a string base_url, in document order.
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
    toml::Item root = document->root();
    toml::Item providers = root.get("model_providers");
    if (!providers || !providers.is_table()) return {};

    const std::optional<std::string> live_key = root.string_member("model_provider");
    const std::string top_model = root.string_member("model").value_or(kDefaultModel);
    std::string effort = kDefaultReasoningEffort;
    try {
        effort = validate_reasoning_effort(root.string_member("model_reasoning_effort").value_or(kDefaultReasoningEffort));
    } catch (const AppError&) {
    }
    // auth.json's key is the active table's: another entry listed with it would claim a key Codex
    // never sends there (and a switch would not keep).
    const bool has_api_key = auth_holds_api_key(codex_home);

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

// Marks the entries a switch would refuse, with the refusal's text, for the page to show.
void add_not_switchable_reasons(const AppPaths& paths, const fs::path& codex_home,
                                std::vector<ProviderListEntry>& entries) {
    std::optional<RuntimeSettings> settings;
    try {
        settings = load_runtime_settings(paths, codex_home);
    } catch (const AppError&) {
        return;  // unreadable settings are the switch's own error to report; the list stays usable
    }
    for (ProviderListEntry& entry : entries)
        entry.not_switchable_reason = provider_switch_refusal(*settings, entry.provider.id, entry.provider.wire_api);
}

}  // namespace

std::vector<ProviderListEntry> list_providers(const AppPaths& paths, const fs::path& codex_home) {
    const std::optional<std::string> active = resolve_active_provider_id(paths, codex_home);
    std::vector<ProviderListEntry> config_entries = config_provider_entries(codex_home);

    // Saved ids are unique byte for byte, so two that differ only in case are two providers and both
    // are listed. A config.toml entry joins the saved provider of its exact key, else the first one
    // whose key matches it without regard to case. Only saved ids that some entry can join are indexed.
    std::set<std::string> config_keys;
    for (const ProviderListEntry& entry : config_entries) config_keys.insert(ascii_lower(entry.provider.id));
    std::vector<ProviderListEntry> entries;
    std::multimap<std::string, std::size_t> by_lower_key;
    std::vector<ProviderRecord> saved_providers = load_saved_providers(paths, SavedKeys::Checked);
    entries.reserve(saved_providers.size() + config_entries.size());
    for (ProviderRecord& provider : saved_providers) {
        std::string lowered = ascii_lower(provider.id);
        const bool is_active = active.has_value() && provider.id == *active;
        if (config_keys.contains(lowered)) by_lower_key.emplace(std::move(lowered), entries.size());
        entries.push_back({.provider = std::move(provider), .source = ProviderSource::Saved, .active = is_active});
    }
    std::vector<bool> merged(entries.size(), false);
    for (ProviderListEntry& entry : config_entries) {
        const std::string& key = entry.provider.id;
        const auto [first, last] = by_lower_key.equal_range(ascii_lower(key));
        std::optional<std::size_t> match;
        for (auto at = first; at != last; ++at) {
            if (merged[at->second]) continue;
            if (entries[at->second].provider.id == key) {
                match = at->second;
                break;
            }
            if (!match) match = at->second;
        }
        if (!match) {
            entries.push_back(std::move(entry));
            continue;
        }
        ProviderListEntry& saved = entries[*match];
        // The saved key counts only where a switch would use it: at the saved provider's own origin.
        entry.provider.has_api_key = entry.provider.has_api_key ||
                                     (saved.provider.has_api_key && same_origin(saved.provider.base_url, entry.provider.base_url));
        entry.source = ProviderSource::SavedAndConfig;
        entry.active = saved.active;
        entry.provider.api_key_error = std::move(saved.provider.api_key_error);
        saved = std::move(entry);
        merged[*match] = true;
    }
    add_not_switchable_reasons(paths, codex_home, entries);
    sort_providers(entries);
    return entries;
}

}  // namespace hl
