/*
 * Keeps the saved-provider library: form input is checked into records, records are written as
 * rows, and rows are read back as records. Every write goes through upsert_provider_row, which
 * decides what becomes of the stored protected key when a provider changes address. Readers open
 * the database, turn rows into records with keys withheld, and unprotect keys only as the caller's
 * SavedKeys asks. Imports reuse the same upsert after choosing a free id, and the refuse_
 * functions throw before anything is written.
 */
#include "providers/provider_store.h"

#include <fmt/core.h>

#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "storage/key_protection.h"
#include "util/uploaded_bytes.h"
#include "util/app_error.h"
#include "util/text.h"
#include "platform/clock.h"
#include "util/validation.h"
#include "providers/provider_connection.h"
#include "providers/provider_validation.h"

namespace hl {
namespace {

// The row as a record, key withheld; its stored form in `protected_key`.
ProviderRecord provider_record(ProviderRow&& row, std::string& protected_key) {
    // The stored form is taken out of the row before the move, so the record never carries it.
    protected_key = std::move(row.api_key);
    return {.id = std::move(row.id),
            .provider_name = std::move(row.provider_name),
            .base_url = std::move(row.base_url),
            .model = std::move(row.model),
            .has_api_key = !protected_key.empty(),
            .wire_api = parse_wire_api(row.wire_api).value_or(WireApi::Responses),
            .requires_openai_auth = row.requires_openai_auth,
            .reasoning_effort = std::move(row.reasoning_effort)};
}

// The rows as records, keys withheld; their stored forms in `protected_keys`.
std::vector<ProviderRecord> provider_records(std::vector<ProviderRow> rows, std::vector<std::string>& protected_keys) {
    std::vector<ProviderRecord> records;
    records.reserve(rows.size());
    // emplace_back adds one protected key per record, so protected_keys[i] stays the key of
    // records[i].
    for (ProviderRow& row : rows) records.push_back(provider_record(std::move(row), protected_keys.emplace_back()));
    return records;
}

// Whether a saved row is the provider an import brings: every field the user sees alike.
bool holds_same_provider(const ProviderRow& row, const ProviderRecord& provider) {
    // The id and the key are left out: a row under "acme-2" with every visible field alike still
    // counts as the same provider.
    return row.provider_name == provider.provider_name && row.base_url == provider.base_url &&
           row.model == provider.model && row.wire_api == wire_api_text(provider.wire_api) &&
           row.requires_openai_auth == provider.requires_openai_auth && row.reasoning_effort == provider.reasoning_effort;
}

// A key this user can no longer unprotect (a lost key file, another machine) is no key.
std::string readable_key(std::string_view stored) {
    // Only AppError is swallowed; any other exception still reaches the caller.
    try {
        return unprotect_provider_key(stored);
    } catch (const AppError&) {
        return {};
    }
}

}  // namespace

// The lengths are summed, not checked one by one, so several texts each under kUploadLimit can
// still be refused together.
void refuse_oversized_provider(std::initializer_list<std::string_view> texts) {
    std::size_t size = 0;
    for (const std::string_view text : texts) size += text.size();
    if (size > kUploadLimit) throw AppError::message("provider exceeds upload limit");
}

ProviderRecord validate_provider_input(const ProviderInput& input) {
    refuse_oversized_provider({input.id, input.provider_name, input.base_url, input.model, input.api_key, input.wire_api,
                               input.reasoning_effort});
    // A blank id is derived from the name, and a blank model becomes kDefaultModel, before
    // validation.
    ProviderRecord record{.id = validate_provider_id(is_blank(input.id) ? input.provider_name : input.id),
                          .base_url = validate_provider_base_url(input.base_url),
                          .model = validate_model_name(is_blank(input.model) ? std::string(kDefaultModel) : input.model),
                          .api_key = validate_api_key(input.api_key),
                          .requires_openai_auth = input.requires_openai_auth};
    record.has_api_key = !record.api_key.empty();
    record.reasoning_effort = validate_reasoning_effort(input.reasoning_effort);
    record.wire_api = require_wire_api(input.wire_api);
    // The name is set last because a blank name falls back to the id already validated above.
    record.provider_name = is_blank(input.provider_name) ? record.id : input.provider_name;
    return record;
}

ProviderRowWrite upsert_provider_row(SQLite::Database& db, const ProviderRecord& provider, SavedKeyChange key_change) {
    // With no saved row, `stored` is empty and `moved` is false, so only the record's own key or
    // none can be written.
    const std::optional<ProviderRow> saved = select_provider_row(db, provider.id);
    const std::string stored = saved ? saved->api_key : std::string();
    // A key is typed for one address: a provider pointed at another origin without a new key takes it
    // along, or leaves it behind, only by the caller's word.
    const bool moved = saved && saved->base_url != provider.base_url && !same_origin(saved->base_url, provider.base_url);
    ProviderRowWrite write;
    std::string protected_key;
    // Clear wins over a key in the record: the record's api_key is ignored.
    if (key_change == SavedKeyChange::Clear) {
        protected_key = protect_provider_key("");
    } else if (!provider.api_key.empty()) {
        protected_key = protect_provider_key(provider.api_key);
    } else if (moved && !stored.empty() && key_change != SavedKeyChange::KeepAcrossMove) {
        if (key_change != SavedKeyChange::DropOnMove)
            throw AppError::message(fmt::format("provider \"{}\": its saved API key was typed for {}; say whether to "
                                                "use it for {} too, or save without it and type another",
                                                saved->provider_name, saved->base_url, provider.base_url));
        // protected_key stays empty, so the row is written without a key.
        write.key_dropped = true;
    } else if (stored.starts_with("dpapi:v1:")) {
        // Keeping a key already in the current form doesn't need the key itself, so a key this user
        // can't unprotect right now (a lost key file) doesn't stop the rest of the row from saving.
        protected_key = stored;
    } else {
        // An older stored form is unprotected and protected again, so a key that can't be
        // unprotected makes the whole upsert throw before the row is written.
        protected_key = protect_provider_key(unprotect_provider_key(stored));
    }
    write_provider_row(db,
                       {.id = provider.id,
                        .provider_name = provider.provider_name,
                        .base_url = provider.base_url,
                        .model = provider.model,
                        .api_key = protected_key,
                        .wire_api = std::string(wire_api_text(provider.wire_api)),
                        .requires_openai_auth = provider.requires_openai_auth,
                        .reasoning_effort = provider.reasoning_effort},
                       now_rfc3339());
    return write;
}

void refuse_key_left_behind(SQLite::Database& db, const ProviderRecord& provider) {
    // A record bringing its own key always replaces the stored one, so nothing can be left behind.
    if (!provider.api_key.empty()) return;
    const std::optional<ProviderRow> saved = select_provider_row(db, provider.id);
    // Unlike upsert_provider_row, the exact-URL test is not made first; same_origin alone decides.
    if (saved && !saved->api_key.empty() && !same_origin(saved->base_url, provider.base_url))
        throw AppError::message(fmt::format("provider \"{}\": its saved API key was typed for {}, not {}: save the "
                                            "provider with the new address first, saying whether the key goes there too",
                                            saved->provider_name, saved->base_url, provider.base_url));
}

ProviderArrival store_imported_provider(SQLite::Database& db, const ProviderRecord& provider, SavedKeyChange key_change) {
    ProviderArrival arrival{.incoming_id = provider.id, .provider_name = provider.provider_name};
    // n = 1 tries the provider's own id, then "{id}-2", "{id}-3" and so on: with "acme" and
    // "acme-2" both holding other providers, the import arrives as "acme-3", Renamed.
    for (std::size_t n = 1;; ++n) {
        arrival.id = n == 1 ? provider.id : fmt::format("{}-{}", provider.id, n);
        const std::optional<ProviderRow> saved = select_provider_row(db, arrival.id);
        // The first free id ends the search; the row is written below.
        if (!saved) break;
        // A match leaves the saved row and its key untouched and writes nothing.
        if (holds_same_provider(*saved, provider)) {
            arrival.kind = ProviderArrival::Kind::AlreadySaved;
            return arrival;
        }
    }
    arrival.kind = arrival.id == provider.id ? ProviderArrival::Kind::Added : ProviderArrival::Kind::Renamed;
    ProviderRecord stored = provider;
    stored.id = arrival.id;
    upsert_provider_row(db, stored, key_change);
    return arrival;
}

std::vector<ProviderRecord> load_saved_providers(const AppPaths& paths, SavedKeys keys) {
    std::vector<std::string> protected_keys;
    // The database is opened in its own scope, so it is closed before any key is unprotected.
    std::vector<ProviderRecord> records = [&] {
        SQLite::Database db = open_app_db(paths);
        return provider_records(select_provider_rows(db), protected_keys);
    }();
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Withheld matches no branch: api_key stays empty.
        if (keys == SavedKeys::Checked) {
            try {
                // The clear key is discarded; only whether it can be opened is kept.
                static_cast<void>(unprotect_provider_key(protected_keys[i]));
            } catch (const AppError& error) {
                records[i].api_key_error = error.text();
            }
        } else if (keys == SavedKeys::Required) {
            // The first failure throws out of the whole call, and no records are returned.
            records[i].api_key = unprotect_provider_key(protected_keys[i]);
        } else if (keys == SavedKeys::WhereReadable) {
            records[i].api_key = readable_key(protected_keys[i]);
        }
    }
    return records;
}

std::optional<ProviderRecord> load_saved_provider(const AppPaths& paths, std::string_view id) {
    SQLite::Database db = open_app_db(paths);
    std::optional<ProviderRow> row = select_provider_row(db, id);
    if (!row) return std::nullopt;
    std::string protected_key;
    // The protected key is read into a local and dropped: the record comes back with its key
    // withheld.
    return provider_record(std::move(*row), protected_key);
}

std::vector<ProviderRecord> load_saved_providers_for(const AppPaths& paths, const ProviderEndpoint& endpoint) {
    std::vector<std::string> protected_keys;
    SQLite::Database db = open_app_db(paths);
    // The stored keys are discarded, as in load_saved_provider.
    return provider_records(select_provider_rows_at(db, endpoint), protected_keys);
}

void refuse_taken_provider_id(SQLite::Database& db, std::string_view id, std::optional<std::string_view> edited_id) {
    // An absent edited_id never equals id, so a new provider is always checked.
    if (edited_id == id) return;
    const std::optional<std::string> existing_name = select_provider_name(db, id);
    if (!existing_name) return;
    throw AppError::message(fmt::format(
        "a saved provider named \"{}\" already has the id {}; give this provider its own id, or edit that one",
        *existing_name, id));
}

void refuse_slug_clash(SQLite::Database& db, const ProviderRecord& provider, bool id_given) {
    if (id_given) return;
    const std::optional<std::string> existing_name = select_provider_name(db, provider.id);
    // The same name under that id is the same provider being saved again, so it passes.
    if (!existing_name || *existing_name == provider.provider_name) return;
    throw AppError::message(fmt::format(
        "a saved provider named \"{}\" already has the id {}; give this provider its own id, or edit that one",
        *existing_name, provider.id));
}

std::string load_saved_provider_key(const AppPaths& paths, std::optional<std::string_view> id) {
    // No id and an empty id both give an empty key without opening the database.
    if (!id || id->empty()) return {};
    SQLite::Database db = open_app_db(paths);
    // A key that can't be unprotected throws to the caller, unlike readable_saved_provider_key
    // below.
    return unprotect_provider_key(select_provider_key(db, *id));
}

std::string readable_saved_provider_key(const AppPaths& paths, std::string_view id) {
    SQLite::Database db = open_app_db(paths);
    return readable_key(select_provider_key(db, id));
}

}  // namespace hl
