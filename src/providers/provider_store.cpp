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
#include "util/json_fields.h"
#include "providers/provider_validation.h"

namespace hl {
namespace {

// The rows as records, keys withheld; their stored forms in `protected_keys`.
std::vector<ProviderRecord> provider_records(std::vector<ProviderRow> rows, std::vector<std::string>& protected_keys) {
    std::vector<ProviderRecord> records;
    records.reserve(rows.size());
    for (ProviderRow& row : rows) {
        records.push_back({.id = std::move(row.id),
                           .provider_name = std::move(row.provider_name),
                           .base_url = std::move(row.base_url),
                           .model = std::move(row.model),
                           .has_api_key = !row.api_key.empty(),
                           .wire_api = std::move(row.wire_api),
                           .requires_openai_auth = row.requires_openai_auth,
                           .reasoning_effort = std::move(row.reasoning_effort)});
        protected_keys.push_back(std::move(row.api_key));
    }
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

ProviderInput validate_provider_input(const Json& value) {
    ProviderInput input = deserialize_provider_input(value);
    // A single save is bounded as an import is.
    if (input.id.size() + input.provider_name.size() + input.base_url.size() + input.model.size() + input.api_key.size() +
            input.wire_api.size() + input.reasoning_effort.size() > kUploadLimit) {
        throw AppError::message("provider exceeds upload limit");
    }
    input.id = validate_provider_id(is_blank(input.id) ? input.provider_name : input.id);
    input.base_url = validate_provider_base_url(input.base_url);
    input.model = validate_model_name(is_blank(input.model) ? std::string(kDefaultModel) : input.model);
    input.reasoning_effort = validate_reasoning_effort(input.reasoning_effort);
    if (input.wire_api != "responses" && input.wire_api != "chat")
        throw AppError::message("wire API must be responses or chat");
    if (is_blank(input.provider_name)) input.provider_name = input.id;
    return input;
}

void upsert_provider_row(SQLite::Database& db, const ProviderInput& provider) {
    std::string stored = select_provider_key(db, provider.id);
    std::string protected_key;
    if (provider.clear_api_key) {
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
    write_provider_row(db,
                       {.id = provider.id,
                        .provider_name = provider.provider_name,
                        .base_url = provider.base_url,
                        .model = provider.model,
                        .api_key = protected_key,
                        .wire_api = provider.wire_api,
                        .requires_openai_auth = provider.requires_openai_auth,
                        .reasoning_effort = provider.reasoning_effort},
                       now_rfc3339());
}

Json ProviderRecord::to_json() const& { return ProviderRecord(*this).to_json(); }

Json ProviderRecord::to_json() && {
    // Members in key order, each placed at the end: a listing builds thousands of these.
    Json::object_t object;
    const auto add = [&object](const char* key, Json value) { object.emplace_hint(object.end(), key, std::move(value)); };
    add("apiKey", std::move(api_key));
    if (api_key_error) add("apiKeyError", std::move(*api_key_error));
    add("baseUrl", std::move(base_url));
    add("hasApiKey", has_api_key);
    add("id", std::move(id));
    add("model", std::move(model));
    add("providerName", std::move(provider_name));
    add("reasoningEffort", std::move(reasoning_effort));
    add("requiresOpenaiAuth", requires_openai_auth);
    add("wireApi", std::move(wire_api));
    return Json(std::move(object));
}

Json to_json_array(const std::vector<ProviderRecord>& records) {
    Json list = Json::array();
    for (const ProviderRecord& record : records) list.push_back(record.to_json());
    return list;
}

std::vector<ProviderRecord> load_saved_providers(const AppPaths& paths, SavedKeys keys) {
    std::vector<std::string> protected_keys;
    std::vector<ProviderRecord> records = [&] {
        SQLite::Database db = open_app_db(paths);
        return provider_records(select_provider_rows(db), protected_keys);
    }();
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

std::vector<ProviderRecord> load_saved_providers_for(const AppPaths& paths, const ProviderEndpoint& endpoint) {
    std::vector<std::string> protected_keys;
    SQLite::Database db = open_app_db(paths);
    return provider_records(select_provider_rows_at(db, endpoint), protected_keys);
}

void refuse_slug_clash(SQLite::Database& db, const ProviderInput& provider, const Json& raw_input) {
    if (!is_blank(string_member(raw_input, "id").value_or(""))) return;
    const std::optional<std::string> existing_name = select_provider_name(db, provider.id);
    if (!existing_name || *existing_name == provider.provider_name) return;
    throw AppError::message(fmt::format(
        "a saved provider named \"{}\" already has the id {}; give this provider its own id, or edit that one",
        *existing_name, provider.id));
}

std::string load_saved_provider_key(const AppPaths& paths, std::optional<std::string_view> id) {
    if (!id || id->empty()) return {};
    SQLite::Database db = open_app_db(paths);
    return unprotect_provider_key(select_provider_key(db, *id));
}

std::string readable_saved_provider_key(const AppPaths& paths, std::string_view id) {
    SQLite::Database db = open_app_db(paths);
    return readable_key(select_provider_key(db, id));
}

}  // namespace hl
