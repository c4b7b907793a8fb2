#pragma once
// The saved-provider library as one JSON file: the export the user saves, and the import through
// which every provider from elsewhere (a user's file, the other tools' imports, the start-up
// migration) enters the library, all or nothing.

#include <cstddef>
#include <string_view>

#include "util/json.h"

namespace hl {

struct AppPaths;

inline constexpr std::string_view kProviderExportFormat = "harborlite-providers-v1";
inline constexpr std::string_view kProviderExportFileName = "harborlite-providers.json";
// The largest import text, from `bytes` (decoded) or `content`: 20 MiB.
inline constexpr std::size_t kProviderImportLimit = 20 * 1024 * 1024;

// {content, fileName}: the library, most recently written first, pretty-printed; clear keys only when
// `includeSecrets` is the boolean true. Nothing is written.
Json export_providers(const AppPaths& paths, const Json& arguments);

// Reads `content` (a string) or else `bytes` (standard base64) as an export file or a bare array of
// provider inputs, and stores every item in one transaction; the first bad item does not stop the
// checks, and any bad item refuses the whole import. Gives {imported, providers}.
Json import_providers(const AppPaths& paths, const Json& arguments);

}  // namespace hl
