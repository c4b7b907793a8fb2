#include "providers/provider_store.h"

#include <fmt/core.h>

#include <SQLiteCpp/Statement.h>

#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "storage/key_protection.h"
#include "util/uploaded_bytes.h"
#include "util/app_error.h"
#include "util/text.h"
#include "platform/clock.h"
#include "util/validation.h"
#include "providers/provider_validation.h"

namespace hl {
namespace {

constexpr const char* kSelectKey = "SELECT api_key FROM providers WHERE id=?1";

constexpr const char* kUpsert =
    "INSERT INTO providers\n"
    "        (id,provider_name,base_url,model,api_key,wire_api,requires_openai_auth,created_at,updated_at,reasoning_effort)\n"
    "        VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)\n"
    "        ON CONFLICT(id) DO UPDATE SET\n"
    "        provider_name=excluded.provider_name,base_url=excluded.base_url,\n"
    "        model=excluded.model,api_key=excluded.api_key,wire_api=excluded.wire_api,\n"
    "        requires_openai_auth=excluded.requires_openai_auth,\n"
    "        reasoning_effort=excluded.reasoning_effort,updated_at=excluded.updated_at";

constexpr const char* kSelectColumns =
    "SELECT id,provider_name,base_url,model,api_key,wire_api,requires_openai_auth,reasoning_effort FROM providers ";
constexpr const char* kNewestFirst = "ORDER BY updated_at DESC,provider_name ASC";

std::string stored_key(SQLite::Database& db, std::string_view id) {
    return sqlite_call([&] {
        SQLite::Statement query(db, kSelectKey);
        query.bind(1, std::string(id));
        if (!query.executeStep()) return std::string();
        return column_text_or_null(query, 0).value_or("");
    });
}

// The rows `sql` selects (kSelectColumns' columns) with `parameters` bound in order; keys withheld,
// their stored forms in `protected_keys`.
std::vector<ProviderRecord> read_provider_rows(const AppPaths& paths, const std::string& sql,
                                               const std::vector<std::string>& parameters,
                                               std::vector<std::string>& protected_keys) {
    std::vector<ProviderRecord> records;
    SQLite::Database db = open_app_db(paths);
    sqlite_call([&] {
        SQLite::Statement query(db, sql);
        for (std::size_t i = 0; i < parameters.size(); ++i) query.bind(static_cast<int>(i + 1), parameters[i]);
        while (query.executeStep()) {
            ProviderRecord record{.id = column_text(query, 0),
                                  .provider_name = column_text(query, 1),
                                  .base_url = column_text(query, 2),
                                  .model = column_text(query, 3),
                                  .wire_api = parse_wire_api(column_text(query, 5)).value_or(WireApi::Responses),
                                  .requires_openai_auth = column_bool(query, 6),
                                  .reasoning_effort = column_text(query, 7)};
            protected_keys.push_back(column_text_or_null(query, 4).value_or(""));
            record.has_api_key = !protected_keys.back().empty();
            records.push_back(std::move(record));
        }
    });
    return records;
}

// A key this user can no longer unprotect (a lost key file, another machine) is no key.
std::string readable_key(std::string_view stored) {
    try {
        return unprotect_provider_key(stored);
    } catch (const AppError&) {
        return {};
    }
}

}  // namespace

void refuse_oversized_provider(std::initializer_list<std::string_view> texts) {
    std::size_t size = 0;
    for (const std::string_view text : texts) size += text.size();
    if (size > kUploadLimit) throw AppError::message("provider exceeds upload limit");
}

ProviderRecord validate_provider_input(const ProviderInput& input) {
    refuse_oversized_provider({input.id, input.provider_name, input.base_url, input.model, input.api_key, input.wire_api,
                               input.reasoning_effort});
    ProviderRecord record{.id = validate_provider_id(is_blank(input.id) ? input.provider_name : input.id),
                          .base_url = validate_provider_base_url(input.base_url),
                          .model = validate_model_name(is_blank(input.model) ? std::string(kDefaultModel) : input.model),
                          .api_key = input.api_key,
                          .has_api_key = !input.api_key.empty(),
                          .requires_openai_auth = input.requires_openai_auth};
    record.reasoning_effort = validate_reasoning_effort(input.reasoning_effort);
    record.wire_api = require_wire_api(input.wire_api);
    record.provider_name = is_blank(input.provider_name) ? record.id : input.provider_name;
    return record;
}

void upsert_provider_row(SQLite::Database& db, const ProviderRecord& provider, SavedKeyChange key_change) {
    std::string stored = stored_key(db, provider.id);
    std::string protected_key;
    if (key_change == SavedKeyChange::Clear) {
        protected_key = protect_provider_key("");
    } else if (!provider.api_key.empty()) {
        protected_key = protect_provider_key(provider.api_key);
    } else if (stored.starts_with("dpapi:v1:")) {
        // Keeping a key already in the current form doesn't need the key itself, so a key this user
        // can't unprotect right now (a lost key file) doesn't stop the rest of the row from saving.
        protected_key = stored;
    } else {
        protected_key = protect_provider_key(unprotect_provider_key(stored));
    }
    std::string now = now_rfc3339();
    sqlite_call([&] {
        SQLite::Statement statement(db, kUpsert);
        statement.bind(1, provider.id);
        statement.bind(2, provider.provider_name);
        statement.bind(3, provider.base_url);
        statement.bind(4, provider.model);
        statement.bind(5, protected_key);
        statement.bind(6, std::string(wire_api_text(provider.wire_api)));
        statement.bind(7, provider.requires_openai_auth ? 1 : 0);
        statement.bind(8, now);
        statement.bind(9, now);
        statement.bind(10, provider.reasoning_effort);
        statement.exec();
    });
}

std::vector<ProviderRecord> load_saved_providers(const AppPaths& paths, SavedKeys keys) {
    std::vector<std::string> protected_keys;
    std::vector<ProviderRecord> records = read_provider_rows(paths, fmt::format("{}{}", kSelectColumns, kNewestFirst), {},
                                                             protected_keys);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (keys == SavedKeys::Checked) {
            try {
                static_cast<void>(unprotect_provider_key(protected_keys[i]));
            } catch (const AppError& error) {
                records[i].api_key_error = error.text();
            }
        } else if (keys == SavedKeys::Required) {
            records[i].api_key = unprotect_provider_key(protected_keys[i]);
        } else if (keys == SavedKeys::WhereReadable) {
            records[i].api_key = readable_key(protected_keys[i]);
        }
    }
    return records;
}

std::optional<ProviderRecord> load_saved_provider(const AppPaths& paths, std::string_view id) {
    std::vector<std::string> protected_keys;
    std::vector<ProviderRecord> records =
        read_provider_rows(paths, fmt::format("{}WHERE id=?1", kSelectColumns), {std::string(id)}, protected_keys);
    if (records.empty()) return std::nullopt;
    return std::move(records.front());
}

std::vector<ProviderRecord> load_saved_providers_for(const AppPaths& paths, const ProviderEndpoint& endpoint) {
    // The endpoint's expression is the one idx_providers_endpoint holds, so this reads a few rows
    // however large the library is.
    std::vector<std::string> protected_keys;
    return read_provider_rows(paths,
                              fmt::format("{}WHERE lower(rtrim(base_url,'/'))=?1 AND lower(wire_api)=?2 AND model=?3 "
                                          "AND reasoning_effort=?4 {}",
                                          kSelectColumns, kNewestFirst),
                              {endpoint.base_url, endpoint.wire_api, endpoint.model, endpoint.reasoning_effort},
                              protected_keys);
}

void refuse_slug_clash(SQLite::Database& db, const ProviderRecord& provider, bool id_given) {
    if (id_given) return;
    const std::optional<std::string> existing_name = sqlite_call([&]() -> std::optional<std::string> {
        SQLite::Statement query(db, "SELECT provider_name FROM providers WHERE id=?1");
        query.bind(1, provider.id);
        if (!query.executeStep()) return std::nullopt;
        return column_text(query, 0);
    });
    if (!existing_name || *existing_name == provider.provider_name) return;
    throw AppError::message(fmt::format(
        "a saved provider named \"{}\" already has the id {}; give this provider its own id, or edit that one",
        *existing_name, provider.id));
}

std::string load_saved_provider_key(const AppPaths& paths, std::optional<std::string_view> id) {
    if (!id || id->empty()) return {};
    SQLite::Database db = open_app_db(paths);
    return unprotect_provider_key(stored_key(db, *id));
}

std::string readable_saved_provider_key(const AppPaths& paths, std::string_view id) {
    SQLite::Database db = open_app_db(paths);
    return readable_key(stored_key(db, id));
}

}  // namespace hl
