/*
 * Translates between the page's JSON and the provider types. On the way in,
 * deserialize_provider_input maps object keys or array positions through kProviderKeys onto
 * read_provider_field, and the switch, preview and connection readers pick the sub-object that
 * holds the provider. On the way out, provider_object builds one ordered object shared by single
 * answers, lists and the export. Import answers then gain arrival summaries. kProviderKeys and the
 * switch in read_provider_field must list the fields in the same order.
 */
#include "providers/provider_wire.h"

#include <array>
#include <optional>

#include "util/app_error.h"
#include "util/base64.h"
#include "util/json_fields.h"
#include "util/path_text.h"
#include "util/typed_reader.h"

namespace hl {
namespace {

// Fills the field at `position` of a ProviderInput; positions follow the declared order.
void read_provider_field(ProviderInput& input, std::size_t position, const Json& value) {
    // `position` indexes kProviderKeys, so each case number must match that array's index; any
    // position above 8 is ignored.
    switch (position) {
        case 0: read_text(value, input.id); break;
        case 1: read_text(value, input.provider_name); break;
        case 2: read_text(value, input.base_url); break;
        case 3: read_text(value, input.model); break;
        case 4: read_text(value, input.api_key); break;
        case 5: read_text(value, input.wire_api); break;
        case 6: read_flag(value, input.requires_openai_auth); break;
        case 7: read_text(value, input.reasoning_effort); break;
        case 8: read_flag(value, input.clear_api_key); break;
    }
}

// Used for both object keys and array positions: the array ["a", "Name"] sets id "a" and
// providerName "Name".
constexpr std::array<std::string_view, 9> kProviderKeys = {
    "id", "providerName", "baseUrl", "model", "apiKey", "wireApi", "requiresOpenaiAuth", "reasoningEffort",
    "clearApiKey"};

std::string_view source_text(ProviderSource source) {
    switch (source) {
        case ProviderSource::Saved: return "saved";
        case ProviderSource::Config: return "config";
        case ProviderSource::SavedAndConfig: return "saved+config";
    }
    // Reached only for a value outside the three enumerators.
    return "saved";
}

// A provider's object, members in key order, each placed at the end: a listing builds thousands of
// these. `entry` adds the list's members; the export leaves out `hasApiKey`.
Json provider_object(ProviderRecord&& provider, const ProviderListEntry* entry, bool with_has_api_key) {
    // Every key below is added in ascending order ("active" < "apiKey" < ... < "wireApi"), so each
    // hint at the end is the right place; a new key must keep that order.
    Json::object_t object;
    const auto add = [&object](const char* key, Json value) { object.emplace_hint(object.end(), key, std::move(value)); };
    if (entry) add("active", entry->active);
    // The record's fields are moved out, so the caller's record is consumed.
    add("apiKey", std::move(provider.api_key));
    if (provider.api_key_error) add("apiKeyError", std::move(*provider.api_key_error));
    add("baseUrl", std::move(provider.base_url));
    // Lists and single answers pass true; the export passes false.
    if (with_has_api_key) add("hasApiKey", provider.has_api_key);
    add("id", std::move(provider.id));
    add("model", std::move(provider.model));
    if (entry && entry->not_switchable_reason) add("notSwitchableReason", *entry->not_switchable_reason);
    add("providerName", std::move(provider.provider_name));
    add("reasoningEffort", std::move(provider.reasoning_effort));
    add("requiresOpenaiAuth", provider.requires_openai_auth);
    // Fields that exist only in a list are written only when `entry` is given.
    if (entry) add("source", source_text(entry->source));
    // A wire API config.toml gives that is none of ours is said apart, never passed off as one.
    if (entry && entry->unknown_wire_api) add("unknownWireApi", *entry->unknown_wire_api);
    add("wireApi", wire_api_text(provider.wire_api));
    return Json(std::move(object));
}

}  // namespace

// In an object, unknown keys are skipped. In an array, the first nine positions are read and any
// longer array then fails; a ten-element array throws invalid_length. Any other JSON type throws
// invalid_type.
ProviderInput deserialize_provider_input(const Json& value) {
    ProviderInput input;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items())
            if (auto position = position_of(kProviderKeys, key)) read_provider_field(input, *position, member);
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size() && i < kProviderKeys.size(); ++i)
            read_provider_field(input, i, value[i]);
        if (value.size() > kProviderKeys.size()) throw invalid_length(value.size(), kFewerElements);
    } else {
        throw invalid_type(value, "struct ProviderInput");
    }
    return input;
}

// Each field by its type: a member of another JSON type fails naming it; null or missing is absent.
SwitchRequest read_switch_request(const Json& value) {
    // The designated initializers follow SwitchRequest's declaration order, which C++ requires.
    return {.id = optional_text_argument(value, "id"),
            .provider_name = optional_text_argument(value, "providerName"),
            .base_url = optional_text_argument(value, "baseUrl"),
            .model = optional_text_argument(value, "model"),
            .api_key = optional_text_argument(value, "apiKey"),
            .wire_api = optional_text_argument(value, "wireApi"),
            .reasoning_effort = optional_text_argument(value, "reasoningEffort"),
            .has_api_key = optional_flag_argument(value, "hasApiKey"),
            .requires_openai_auth = optional_flag_argument(value, "requiresOpenaiAuth"),
            .source = optional_text_argument(value, "source")};
}

SwitchPreviewRequest read_switch_preview_request(const Json& arguments) {
    const Json* provider = member(arguments, "input");
    if (!provider) provider = member(arguments, "provider");
    if (!provider) provider = &arguments;
    // The configDir key decides, not its value: {"input": {"configDir": null}} yields no configDir
    // even if the arguments carry one.
    const bool own_dir = member(*provider, "configDir") != nullptr;
    return {read_switch_request(*provider), optional_text_argument(own_dir ? *provider : arguments, "configDir")};
}

ConnectionForm read_connection_form(const Json& arguments) {
    const Json* form = member(arguments, "provider");
    if (!form) form = member(arguments, "input");
    if (!form) form = &arguments;
    // A form that is not an object (a string, a number) has no fields, so it fails at the base URL.
    return {text_argument(*form, "id"), text_argument(*form, "baseUrl"), text_argument(*form, "apiKey")};
}

std::string provider_import_text(const std::optional<std::string>& content, const std::string& bytes) {
    // Content that is present always wins over bytes, even when it is empty.
    if (content) return *content;
    std::optional<std::string> decoded = base64_decode(bytes);
    if (!decoded) throw AppError::message("invalid provider import encoding");
    return std::move(*decoded);
}

// hasApiKey is included; the record is taken by value, so the caller's record stays intact.
Json provider_json(ProviderRecord record) { return provider_object(std::move(record), nullptr, true); }

Json providers_json(const std::vector<ProviderRecord>& records) {
    Json list = Json::array();
    // Each record is copied, because the vector is const.
    for (const ProviderRecord& record : records) list.push_back(provider_json(record));
    return list;
}

Json provider_list_json(std::vector<ProviderListEntry> entries) {
    Json::array_t list;
    list.reserve(entries.size());
    // The entries are taken by value, so each entry's provider can be moved into its object.
    for (ProviderListEntry& entry : entries) list.push_back(provider_object(std::move(entry.provider), &entry, true));
    return Json(std::move(list));
}

Json switch_target_json(const SwitchTarget& target) {
    const ProviderRecord& provider = target.provider;
    // Unlike provider_object, this has no hasApiKey and adds clearAuth from the target; the key is
    // written as the target holds it.
    return Json{{"apiKey", provider.api_key},
                {"baseUrl", provider.base_url},
                {"clearAuth", target.clear_auth},
                {"id", provider.id},
                {"model", provider.model},
                {"providerName", provider.provider_name},
                {"reasoningEffort", provider.reasoning_effort},
                {"requiresOpenaiAuth", provider.requires_openai_auth},
                {"wireApi", wire_api_text(provider.wire_api)}};
}

Json connection_report_json(const ConnectionReport& report) {
    Json result{{"latencyMs", report.latency_ms},
                {"modelCount", report.model_count ? Json(*report.model_count) : Json(nullptr)},
                {"ok", true},
                {"status", report.status},
                {"url", report.url}};
    // keyWithheld appears only when the report withheld the key.
    if (report.key_withheld) result["keyWithheld"] = kKeyWithheld;
    return result;
}

Json provider_import_json(ProviderImport result) {
    Json answer{{"imported", result.imported}, {"providers", providers_json(result.providers)}};
    add_provider_arrivals(answer, result.arrivals);
    // databaseBackup appears only when store_all took a copy, which means at least one item was
    // stored.
    if (result.database_copy) answer["databaseBackup"] = path_text(*result.database_copy);
    return answer;
}

void add_provider_arrivals(Json& answer, const std::vector<ProviderArrival>& arrivals) {
    Json renamed = Json::array();
    Json already_saved = Json::array();
    // Only Renamed and AlreadySaved arrivals are reported; other kinds add nothing. Both arrays
    // are always set, even when empty.
    for (const ProviderArrival& arrival : arrivals) {
        if (arrival.kind == ProviderArrival::Kind::Renamed)
            renamed.push_back(Json{{"from", arrival.incoming_id}, {"providerName", arrival.provider_name}, {"to", arrival.id}});
        if (arrival.kind == ProviderArrival::Kind::AlreadySaved) already_saved.push_back(arrival.id);
    }
    answer["renamedProviders"] = std::move(renamed);
    answer["providersAlreadySaved"] = std::move(already_saved);
}

Json provider_export_json(std::vector<ProviderRecord> records, std::string exported_at) {
    Json list = Json::array();
    for (ProviderRecord& record : records) list.push_back(provider_object(std::move(record), nullptr, false));
    // The export's providers leave out hasApiKey; the top-level object holds exportedAt, format
    // and providers.
    return Json{{"exportedAt", std::move(exported_at)}, {"format", kProviderExportFormat}, {"providers", std::move(list)}};
}

}  // namespace hl
