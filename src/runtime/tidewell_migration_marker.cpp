/*
 * Reads the Tidewell migration marker from state.json, giving null when its content is not an
 * object or lacks the key.
 */
#include "runtime/tidewell_migration_marker.h"

#include "storage/app_paths.h"
#include "platform/json_files.h"

namespace hl {

Json read_tidewell_migration_marker(const AppPaths& paths) {
    Json state = read_json_or_default(paths.state_path, Json::object());
    if (!state.is_object()) return nullptr;
    auto found = state.find(kTidewellMigrationMarkerKey);
    return found == state.end() ? Json(nullptr) : *found;
}

}  // namespace hl
