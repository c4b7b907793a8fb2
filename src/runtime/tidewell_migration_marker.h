#pragma once
// The marker the one-time Tidewell profile migration leaves in state.json.

#include <string_view>

#include "util/json.h"

namespace hl {

struct AppPaths;

inline constexpr std::string_view kTidewellMigrationMarkerKey = "tidewellProfilesMigrationV1";

// The marker's value as stored, or null when state.json is missing, unreadable, not an object or
// without the key.
Json read_tidewell_migration_marker(const AppPaths& paths);

}  // namespace hl
