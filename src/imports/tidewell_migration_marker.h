#pragma once
// The marker the one-time Tidewell profile migration leaves in state.json.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace hl {

struct AppPaths;

inline constexpr std::string_view kTidewellMigrationMarkerKey = "tidewellProfilesMigrationV1";

struct TidewellMigrationMarker {
    bool completed = false;  // stored as the boolean true; anything else is not done
    std::string completed_at;
    std::string database_backup;  // the copy of the program database taken first
    std::optional<std::uint64_t> imported;  // how many profiles, when stored as a count
    std::string source_path;
    // The providers that came without their key (sealed by the tool) and had none stored: theirs is to be
    // typed again.
    std::vector<std::string> keyless_providers;
    // The profiles whose id a saved provider had: they arrived under ids of their own.
    struct Renamed {
        std::string from;
        std::string to;
    };
    std::vector<Renamed> renamed_providers;
};

// {completed, completedAt, databaseBackup, imported, sourcePath}, and keylessProviders and
// renamedProviders ({from, to}) when there are any
void to_json(Json& json, const TidewellMigrationMarker& marker);
// Members of another type read as empty, false or nothing.
TidewellMigrationMarker tidewell_migration_marker_from_json(const Json& json);

// The marker in state.json, or nothing when state.json is missing, unreadable, not an object or
// without the key.
std::optional<TidewellMigrationMarker> read_tidewell_migration_marker(const AppPaths& paths);

// Done only when there is a marker and it says so.
bool tidewell_migration_completed(const std::optional<TidewellMigrationMarker>& marker);

// Why state.json lacks the marker of an import that did happen at an earlier start; nothing when no
// such import is waiting for its marker (or the database can't tell). Never creates the database.
std::optional<std::string> unwritten_tidewell_marker_error(const AppPaths& paths);

}  // namespace hl
