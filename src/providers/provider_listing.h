#pragma once
// The provider list the page shows: the saved library merged with the providers that config.toml
// defines.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/provider_record.h"

namespace hl {

struct AppPaths;

enum class ProviderSource { Saved, Config, SavedAndConfig };

struct ProviderListEntry {
    ProviderRecord provider;  // keys withheld; a stored key that can't be opened has api_key_error
    ProviderSource source = ProviderSource::Saved;
    bool active = false;  // the saved provider that the live config.toml matches, or the live table
    std::optional<std::string> not_switchable_reason;  // why a switch to it would be refused
    // A config.toml table's wire_api that is no known text, as written: the answer says it apart.
    std::optional<std::string> unknown_wire_api;
};

// Every saved provider as itself, and config.toml's tables (those with a string base_url): a table joins
// the saved provider it is (its exact id at the same origin, or the live shared alias written from the
// active one), else it is a row of its own; active first, then by name (provider_orderings.h).
std::vector<ProviderListEntry> list_providers(const AppPaths& paths, const std::filesystem::path& codex_home);

// Whether config.toml, as `config_text`, holds under model_providers an entry `key` that no saved provider
// is by the test the list joins its rows with: a table the user wrote, or one the list can't show.
bool holds_users_table(const AppPaths& paths, const std::filesystem::path& codex_home, std::string_view config_text,
                       std::string_view key);

}  // namespace hl
