/*
 * Turns provider inputs, given as a list or read from a JSON file's text, into saved providers,
 * all or nothing. checked_items reads and checks every item, collecting each failure, and refuses
 * the whole batch if any failed. Only then does store_all copy the program database and store each
 * item in one immediate transaction. The answer counts the stored items, says where each one went,
 * and reloads the library with keys withheld; export renders the library stamped with the current
 * time.
 */
#include "providers/provider_transfer.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "providers/provider_input.h"
#include "providers/provider_store.h"
#include "providers/provider_wire.h"
#include "storage/app_db.h"
#include "storage/database_snapshot.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "util/json_text.h"
#include "util/text.h"
#include "platform/clock.h"
#include "util/utf8.h"

namespace hl {
namespace {

// What an import stores of one item.
struct CheckedProvider {
    ProviderRecord record;
    SavedKeyChange key_change;
};

// Every item checked; the first failure of each is kept as "item N: ...".
std::vector<CheckedProvider> checked_items(std::size_t count, const std::function<ProviderInput(std::size_t)>& item) {
    std::vector<CheckedProvider> providers;
    std::string problems;
    // Each item's failure is caught and noted, so every later item is still checked; the item
    // function itself may throw while reading an item.
    for (std::size_t index = 0; index < count; ++index) {
        try {
            const ProviderInput input = item(index);
            // The name is checked before validate_provider_input runs, so an item with a blank
            // name always reports "providerName is required".
            if (is_blank(input.provider_name)) throw AppError::message("providerName is required");
            providers.push_back({validate_provider_input(input),
                                 saved_key_change(input)});
        } catch (const AppError& error) {
            if (!problems.empty()) problems += "; ";
            // Items are numbered from 1: a failure in the third item reads "item 3: ...".
            problems += fmt::format("item {}: {}", index + 1, error.text());
        }
    }
    // Two bad items give one message, such as "provider import rejected: item 1: ...; item 3:
    // ...".
    if (!problems.empty()) throw AppError::message("provider import rejected: " + problems);
    return providers;
}

ProviderImport store_all(const AppPaths& paths, const std::vector<CheckedProvider>& providers, std::string_view copy_reason) {
    ProviderImport result;
    // With nothing to store, no copy is taken and no transaction opened; database_copy stays empty
    // and imported is 0.
    if (!providers.empty()) {
        DatabaseCopy copy(paths, copy_reason);
        SQLite::Database db = open_app_db(paths);
        ScopedTransaction transaction(db, ScopedTransaction::Start::Immediate);
        for (const CheckedProvider& provider : providers)
            result.arrivals.push_back(store_imported_provider(db, provider.record, provider.key_change));
        // The copy is marked to be kept only after every item has been stored.
        copy.keep();
        transaction.commit();
        result.database_copy = copy.path();
    }
    // Counted from the arrivals, so an item whose row was already saved is not counted as
    // imported.
    result.imported = count_stored(result.arrivals);
    result.providers = load_saved_providers(paths, SavedKeys::Withheld);
    return result;
}

}  // namespace

std::size_t count_stored(const std::vector<ProviderArrival>& arrivals) {
    // Renamed and every other kind count; only AlreadySaved is left out. Three arrivals, one of
    // them AlreadySaved, give 2.
    return static_cast<std::size_t>(std::count_if(arrivals.begin(), arrivals.end(), [](const ProviderArrival& arrival) {
        return arrival.kind != ProviderArrival::Kind::AlreadySaved;
    }));
}

ProviderExport export_providers(const AppPaths& paths, bool with_keys) {
    // `with_keys` goes straight to load_saved_providers; the file name is always the fixed export
    // name.
    return {json_pretty(provider_export_json(load_saved_providers(paths, with_keys), now_rfc3339())),
            std::string(kProviderExportFileName)};
}

ProviderImport import_provider_inputs(const AppPaths& paths, const std::vector<ProviderInput>& inputs,
                                      std::string_view copy_reason) {
    return store_all(paths, checked_items(inputs.size(), [&](std::size_t index) { return inputs[index]; }), copy_reason);
}

ProviderImport import_provider_file(const AppPaths& paths, std::string_view text, std::string_view copy_reason) {
    // Bounded as an upload, so a caller that passes a text on directly can't make the reader hold more.
    if (text.size() > kProviderImportLimit) throw AppError::message("provider import exceeds upload limit");
    // The parser is only reached by text that is within the size limit and is valid UTF-8.
    if (!is_valid_utf8(text)) throw AppError::message("provider import is not UTF-8");
    Json root;
    try {
        root = parse_json_text(text);
    } catch (const AppError& error) {
        // Parse errors keep the parser's text behind a prefix that names the import.
        throw AppError::message("invalid provider JSON: " + error.text());
    }
    const Json* wrapped = member(root, "providers");
    // An export file holds its list under "providers"; otherwise the root itself must be the list.
    const Json& list = wrapped ? *wrapped : root;
    if (!list.is_array()) throw AppError::message("provider JSON must contain a providers array");
    // Each element is deserialized inside checked_items, so a malformed element is reported as
    // "item N" along with any other failures.
    return store_all(paths, checked_items(list.size(), [&](std::size_t index) { return deserialize_provider_input(list[index]); }),
                     copy_reason);
}

}  // namespace hl
