#pragma once
// The saved-provider library as one JSON file: the export the user saves, and the import through
// which every provider from elsewhere (a user's file, the other tools' imports, the start-up
// migration) enters the library, all or nothing.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/provider_input.h"
#include "providers/provider_record.h"

namespace hl {

struct AppPaths;

inline constexpr std::string_view kProviderExportFormat = "harborlite-providers-v1";
inline constexpr std::string_view kProviderExportFileName = "harborlite-providers.json";
// The largest import text, from `bytes` (decoded) or `content`: 20 MiB.
inline constexpr std::size_t kProviderImportLimit = 20 * 1024 * 1024;

struct ProviderExport {
    std::string content;  // the file: the library, most recently written first, pretty-printed
    std::string file_name;
};

// Clear keys only `with_keys`. Nothing is written.
ProviderExport export_providers(const AppPaths& paths, bool with_keys);

struct ProviderImport {
    std::size_t imported = 0;                // the items stored, under their own id or a new one
    std::vector<ProviderArrival> arrivals;   // where each item went, in the import's order
    std::vector<ProviderRecord> providers;   // the library afterwards, keys withheld
    // The copy of the program database taken right before the write; none where there was nothing to write.
    std::optional<std::filesystem::path> database_copy;
};

// How many arrivals were stored (not already saved).
std::size_t count_stored(const std::vector<ProviderArrival>& arrivals);

// Stores every input in one transaction, each by store_imported_provider, so no saved provider is
// replaced. Each is checked first (a name is required); the first bad one does not stop the checks, and
// any bad one refuses the whole import: "provider import rejected: item N: ...". Only then is the
// program database copied (DatabaseCopy, named for `copy_reason`): a refused import leaves no copy, and
// one whose transaction fails removes its own.
ProviderImport import_provider_inputs(const AppPaths& paths, const std::vector<ProviderInput>& inputs,
                                      std::string_view copy_reason);

// import_provider_inputs of an export file's text, or of a bare array of provider inputs; at most
// kProviderImportLimit bytes of UTF-8.
ProviderImport import_provider_file(const AppPaths& paths, std::string_view text, std::string_view copy_reason);

}  // namespace hl
