#pragma once
// The marker the one-time Tidewell profile migration leaves in state.json.

#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace hl {

struct AppPaths;

inline constexpr std::string_view kTidewellMigrationMarkerKey = "tidewellProfilesMigrationV1";

// The marker's value as stored, or null when state.json is missing, unreadable, not an object or
// without the key.
Json read_tidewell_migration_marker(const AppPaths& paths);

// Done only when the marker is an object whose `completed` is the boolean true.
bool tidewell_migration_completed(const Json& marker);

// Why state.json lacks the marker of an import that did happen at an earlier start; nothing when no
// such import is waiting for its marker (or the database can't tell). Never creates the database.
std::optional<std::string> unwritten_tidewell_marker_error(const AppPaths& paths);

}  // namespace hl
