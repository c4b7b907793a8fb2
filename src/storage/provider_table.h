#pragma once
// The table `providers` of the program database: every statement on it. Keys pass through in their
// stored form; protecting and opening them is key_protection's work. The table sits here, below the
// provider library, because the key file and start-up read its keys too.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

namespace hl {

struct AppPaths;

// One row as stored. `api_key` is the stored (protected) form, empty when there is none.
struct ProviderRow {
    std::string id;
    std::string provider_name;
    std::string base_url;
    std::string model;
    std::string api_key;
    std::string wire_api;
    bool requires_openai_auth = true;
    std::string reasoning_effort;
};

// What a live config.toml says of its active provider, as saved providers are matched against it:
// base URL without trailing "/" and wire API both in ASCII lower case; model and effort exact.
struct ProviderEndpoint {
    std::string base_url;
    std::string wire_api;
    std::string model;
    std::string reasoning_effort;
};

// Every row, most recently written first, then by name.
std::vector<ProviderRow> select_provider_rows(SQLite::Database& db);
// The rows at that endpoint in the same order, through idx_providers_endpoint: a few rows however
// large the table is.
std::vector<ProviderRow> select_provider_rows_at(SQLite::Database& db, const ProviderEndpoint& endpoint);

// Whether the table holds any row.
bool any_provider_row(SQLite::Database& db);
// The row of `id`, if there is one.
std::optional<ProviderRow> select_provider_row(SQLite::Database& db, std::string_view id);
// The stored key of `id`; empty when there is no row or no key.
std::string select_provider_key(SQLite::Database& db, std::string_view id);
// The name saved under `id`, if there is a row.
std::optional<std::string> select_provider_name(SQLite::Database& db, std::string_view id);

// Inserts the row, or updates every column of the row of its id but created_at; `now` is its
// updated_at (and created_at when new).
void write_provider_row(SQLite::Database& db, const ProviderRow& row, std::string_view now);
// False when no row has the id (nothing was deleted).
[[nodiscard]] bool delete_provider_row(SQLite::Database& db, std::string_view id);

// The ids and stored keys of the rows whose key is not in the current protected form (`prefix`, exact
// case): clear text or an older form. The query selects them, so a library whose keys are all current
// costs one scan inside SQLite, no key handed out.
struct StoredProviderKey {
    std::string id;
    std::string api_key;
};
// The stored keys not yet in the current protected form (`kProtectedKeyPrefix`), read through the
// partial index that holds only those, so a start reads the same few pages however many keys are saved.
std::vector<StoredProviderKey> select_provider_keys_to_protect(SQLite::Database& db);
void update_provider_key(SQLite::Database& db, std::string_view id, std::string_view api_key);

// Hands the stored keys in a protected form (either prefix, in exact case) to `visit` one at a time,
// stopping at the first for which it returns true: true when one did. Rows after it are never read.
bool find_protected_provider_key(SQLite::Database& db, const std::function<bool(const std::string&)>& visit);
// How many keys are stored in a protected form.
long long count_protected_provider_keys(SQLite::Database& db);

// Removes the provider the program once seeded, only while it is exactly as seeded and keyless. Looked
// for first: start-up writes to the database only when there is something to change.
void remove_formerly_seeded_provider(const AppPaths& paths);

}  // namespace hl
