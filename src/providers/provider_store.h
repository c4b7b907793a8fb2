#pragma once
// The saved-provider library: the table `providers` of the program database. Keys are stored only in
// protected form and unprotected on the way out, and only when a caller needs them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "providers/provider_input.h"
#include "storage/provider_table.h"
#include "util/json.h"

namespace hl {

struct AppPaths;

// Reads `value` as a ProviderInput and normalises it: id, base URL, model, reasoning effort, wire API
// and name, in that order; the first failure is thrown ("wire API must be responses or chat", ...).
ProviderInput validate_provider_input(const Json& value);

// Inserts or updates the row of a validated provider on `db` (a plain connection or inside the caller's
// transaction). An empty key keeps the stored one; `clear_api_key` removes it.
void upsert_provider_row(SQLite::Database& db, const ProviderInput& provider);

// How the API keys of the listed records are filled in.
enum class SavedKeys {
    Withheld,       // apiKey empty, nothing unprotected
    Required,       // every key unprotected; the first that can't be fails the whole list
    WhereReadable,  // a key that can't be unprotected reads as empty (no usable key)
    Checked,        // apiKey empty; a stored key that can't be unprotected adds apiKeyError, the reason
};

// One saved provider as results show it.
struct ProviderRecord {
    std::string id;
    std::string provider_name;
    std::string base_url;
    std::string model;
    std::string api_key;  // filled in as SavedKeys asks
    bool has_api_key = false;
    std::string wire_api;
    bool requires_openai_auth = true;
    std::string reasoning_effort;
    std::optional<std::string> api_key_error;  // SavedKeys::Checked: why the stored key can't be opened

    Json to_json() const&;
    Json to_json() &&;  // moves its texts into the object
};

Json to_json_array(const std::vector<ProviderRecord>& records);

// Every saved provider, most recently written first.
std::vector<ProviderRecord> load_saved_providers(const AppPaths& paths, SavedKeys keys);
inline std::vector<ProviderRecord> load_saved_providers(const AppPaths& paths, bool secrets) {
    return load_saved_providers(paths, secrets ? SavedKeys::Required : SavedKeys::Withheld);
}

// The saved providers at that endpoint (ProviderEndpoint), keys withheld, most recently written first; through an index,
// without reading the rest of the library.
std::vector<ProviderRecord> load_saved_providers_for(const AppPaths& paths, const ProviderEndpoint& endpoint);

// Refuses a provider saved without an id of its own whose name gives the id of a different saved
// provider (another name under that id): "a saved provider named {} already has the id {}; ...".
void refuse_slug_clash(SQLite::Database& db, const ProviderInput& provider, const Json& raw_input);

// The clear key saved for `id`; empty when there is no id, no row or no key.
std::string load_saved_provider_key(const AppPaths& paths, std::optional<std::string_view> id);

// The clear key saved for `id`; empty also when it can't be unprotected (as SavedKeys::WhereReadable).
std::string readable_saved_provider_key(const AppPaths& paths, std::string_view id);

}  // namespace hl
