#pragma once
// The saved-provider library: the table `providers` of the program database. Keys are stored only in
// protected form and unprotected on the way out, and only when a caller needs them.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "providers/provider_input.h"
#include "providers/provider_record.h"
#include "storage/provider_table.h"

namespace hl {

struct AppPaths;

// A single save is bounded as an upload is: "provider exceeds upload limit" when the texts together are
// larger.
void refuse_oversized_provider(std::initializer_list<std::string_view> texts);

// The record of an input: id, base URL, model, reasoning effort, wire API and name checked and
// normalised in that order; the first failure is thrown ("wire API must be responses or chat", ...).
// The record's key is the input's own.
ProviderRecord validate_provider_input(const ProviderInput& input);

// What an upsert does to the stored key. A key is typed for one address: a provider moved to another
// origin (scheme, host, port) without a key of its own keeps its stored key only when told to.
enum class SavedKeyChange {
    KeepOrReplace,   // the record's api_key replaces it; an empty one keeps it where the origin stays, and a
                     // move that would drop it is refused, naming the provider and both addresses
    KeepAcrossMove,  // as KeepOrReplace, but the stored key also goes to the new address
    DropOnMove,      // as KeepOrReplace, but a move drops the stored key (ProviderRowWrite::key_dropped)
    Clear,           // no key is stored, whatever the record holds
};

inline SavedKeyChange saved_key_change(const ProviderInput& input) {
    return input.clear_api_key ? SavedKeyChange::Clear : SavedKeyChange::KeepOrReplace;
}

// What a write did to the key saved for the provider.
struct ProviderRowWrite {
    // The provider moved to another origin without a key of its own and the key typed for the old
    // address was dropped (SavedKeyChange::DropOnMove), so no switch or test can send it to the new one.
    bool key_dropped = false;
};

// Inserts or updates the row of a provider on `db` (a plain connection or inside the caller's
// transaction). Every write of a saved provider, from the form, an import or a switch, comes here, so
// a key stays with the address it was typed for and leaves it only by the caller's word.
ProviderRowWrite upsert_provider_row(SQLite::Database& db, const ProviderRecord& provider,
                                     SavedKeyChange key_change = SavedKeyChange::KeepOrReplace);

// Refuses, before anything is written, a write of `provider` that upsert_provider_row with
// SavedKeyChange::KeepOrReplace would refuse (its row holds a key typed for another origin and the record
// brings none), for a caller that can't say what becomes of the key: the save can.
void refuse_key_left_behind(SQLite::Database& db, const ProviderRecord& provider);

// Stores one imported provider (ProviderArrival says where it went), an import never replacing a
// saved provider: one whose id is taken arrives under the first free id of "{id}-2", "{id}-3", ...,
// unless the row of the id or of one of those already holds the same provider (every field but the
// key), which is then left as it is. Inside the caller's transaction, inside the caller's transaction. A new row takes the
// provider's own key (none with SavedKeyChange::Clear); a saved row's key is never touched.
ProviderArrival store_imported_provider(SQLite::Database& db, const ProviderRecord& provider,
                                        SavedKeyChange key_change);

// How the API keys of the listed records are filled in.
enum class SavedKeys {
    Withheld,       // api_key empty, nothing unprotected
    Required,       // every key unprotected; the first that can't be fails the whole list
    WhereReadable,  // a key that can't be unprotected reads as empty (no usable key)
    Checked,        // api_key empty; a stored key that can't be unprotected sets api_key_error, the reason
};

// Every saved provider, most recently written first; `has_api_key` says whether a key is stored.
std::vector<ProviderRecord> load_saved_providers(const AppPaths& paths, SavedKeys keys);
inline std::vector<ProviderRecord> load_saved_providers(const AppPaths& paths, bool secrets) {
    return load_saved_providers(paths, secrets ? SavedKeys::Required : SavedKeys::Withheld);
}

// The saved provider `id`, key withheld; nothing when there is no such row.
std::optional<ProviderRecord> load_saved_provider(const AppPaths& paths, std::string_view id);

// The saved providers at that endpoint (ProviderEndpoint), keys withheld, most recently written first; through an index,
// without reading the rest of the library.
std::vector<ProviderRecord> load_saved_providers_for(const AppPaths& paths, const ProviderEndpoint& endpoint);

// Refuses a save from the form that would write over a saved provider it was not opened on: a new
// provider (`edited_id` absent), or one whose id was changed to another, takes an id no saved provider
// has ("a saved provider named "NAME" already has the id ID; ...").
void refuse_taken_provider_id(SQLite::Database& db, std::string_view id, std::optional<std::string_view> edited_id);

// Refuses a provider saved without an id of its own whose name gives the id of a different saved
// provider (another name under that id): "a saved provider named {} already has the id {}; ...".
// `id_given`: the input named an id of its own, so saving over that row is what was asked.
void refuse_slug_clash(SQLite::Database& db, const ProviderRecord& provider, bool id_given);

// The clear key saved for `id`; empty when there is no id, no row or no key.
std::string load_saved_provider_key(const AppPaths& paths, std::optional<std::string_view> id);

// The clear key saved for `id`; empty also when it can't be unprotected (as SavedKeys::WhereReadable).
std::string readable_saved_provider_key(const AppPaths& paths, std::string_view id);

}  // namespace hl
