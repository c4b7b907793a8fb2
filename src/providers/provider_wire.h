#pragma once
// The providers' wire form: what the page sends read into records, and records written as the page's
// answers and the export file. Every wire key of a provider is spelt here and nowhere else.

#include <optional>
#include <string>
#include <vector>

#include "providers/provider_connection.h"
#include "providers/provider_input.h"
#include "providers/provider_listing.h"
#include "providers/provider_record.h"
#include "providers/provider_switch_config.h"
#include "providers/provider_transfer.h"
#include "util/json.h"

namespace hl {

// An object by key (others ignored) or an array by position; Json errors (AppError::json) with the
// texts of the typed reader. Nothing is trimmed or checked.
ProviderInput deserialize_provider_input(const Json& value);
// A member missing or of another type is absent.
SwitchRequest read_switch_request(const Json& value);
// The provider is `input`, else `provider`, else the arguments; its own configDir, when it has the key
// (of any type), wins over the arguments'.
SwitchPreviewRequest read_switch_preview_request(const Json& arguments);
// The form is `provider`, else `input`, else the whole arguments; a field that is not text is empty.
ConnectionForm read_connection_form(const Json& arguments);
// `content` when sent as text, else `bytes` decoded from standard base64 ("invalid provider import
// encoding"); "" decodes to "".
std::string provider_import_text(const std::optional<std::string>& content, const std::string& bytes);

// A saved provider as save_provider answers it.
Json provider_json(ProviderRecord record);
Json providers_json(const std::vector<ProviderRecord>& records);
Json provider_list_json(std::vector<ProviderListEntry> entries);
Json switch_target_json(const SwitchTarget& target);
Json connection_report_json(const ConnectionReport& report);
// {imported, providers, providersAlreadySaved, renamedProviders}
Json provider_import_json(ProviderImport result);
// Adds to an import's answer what became of the providers whose id was saved: `renamedProviders`
// ({from, providerName, to}: arrived under an id of their own) and `providersAlreadySaved` (the ids of
// the saved rows that held them already, left as they are).
void add_provider_arrivals(Json& answer, const std::vector<ProviderArrival>& arrivals);
// The export file's object.
Json provider_export_json(std::vector<ProviderRecord> records, std::string exported_at);

}  // namespace hl
