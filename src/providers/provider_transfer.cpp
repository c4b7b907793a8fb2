#include "providers/provider_transfer.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "providers/provider_input.h"
#include "providers/provider_store.h"
#include "storage/app_db.h"
#include "util/app_error.h"
#include "util/base64.h"
#include "util/json_fields.h"
#include "util/json_text.h"
#include "util/text.h"
#include "platform/clock.h"
#include "util/utf8.h"

namespace hl {
namespace {

// The import text: `content`, else the decoded `bytes`, else nothing. Both are bounded alike, so a
// caller that passes the text on directly can't make the reader hold more than an upload could.
std::string import_text(const Json& arguments) {
    std::string text;
    if (std::optional<std::string> content = string_member(arguments, "content")) {
        text = std::move(*content);
    } else if (std::optional<std::string> bytes = string_member(arguments, "bytes")) {
        std::optional<std::string> decoded = base64_decode(*bytes);
        if (!decoded) throw AppError::message("invalid provider import encoding");
        text = std::move(*decoded);
    } else {
        return text;
    }
    if (text.size() > kProviderImportLimit) throw AppError::message("provider import exceeds upload limit");
    if (!is_valid_utf8(text)) throw AppError::message("provider import is not UTF-8");
    return text;
}

// Every item checked; the first failure of each is kept as "item N: ...".
std::vector<ProviderInput> validated_items(const Json& list) {
    std::vector<ProviderInput> providers;
    std::string problems;
    std::size_t number = 0;
    for (const Json& item : list) {
        ++number;
        try {
            if (is_blank(deserialize_provider_input(item).provider_name))
                throw AppError::message("providerName is required");
            providers.push_back(validate_provider_input(item));
        } catch (const AppError& error) {
            if (!problems.empty()) problems += "; ";
            problems += fmt::format("item {}: {}", number, error.text());
        }
    }
    if (!problems.empty()) throw AppError::message("provider import rejected: " + problems);
    return providers;
}

void store_all(const AppPaths& paths, const std::vector<ProviderInput>& providers) {
    SQLite::Database db = open_app_db(paths);
    ScopedTransaction transaction(db, ScopedTransaction::Start::Immediate);
    for (const ProviderInput& provider : providers) upsert_provider_row(db, provider);
    transaction.commit();
}

}  // namespace

Json export_providers(const AppPaths& paths, const Json& arguments) {
    Json records = Json::array();
    for (const ProviderRecord& record : load_saved_providers(paths, true_member(arguments, "includeSecrets"))) {
        records.push_back(record.to_json());
        records.back().erase("hasApiKey");
    }
    const Json file = {{"exportedAt", now_rfc3339()},
                       {"format", kProviderExportFormat},
                       {"providers", std::move(records)}};
    return Json{{"content", json_pretty(file)}, {"fileName", kProviderExportFileName}};
}

Json import_providers(const AppPaths& paths, const Json& arguments) {
    const std::string text = import_text(arguments);
    Json root;
    try {
        root = parse_json_text(text);
    } catch (const AppError& error) {
        throw AppError::message("invalid provider JSON: " + error.text());
    }
    const Json* wrapped = member(root, "providers");
    const Json& list = wrapped ? *wrapped : root;
    if (!list.is_array()) throw AppError::message("provider JSON must contain a providers array");

    const std::vector<ProviderInput> providers = validated_items(list);
    store_all(paths, providers);
    return Json{{"imported", providers.size()}, {"providers", to_json_array(load_saved_providers(paths, false))}};
}

}  // namespace hl
