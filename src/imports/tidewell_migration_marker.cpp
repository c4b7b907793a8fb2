#include "imports/tidewell_migration_marker.h"

#include "platform/files.h"
#include "platform/json_files.h"
#include "storage/app_paths.h"
#include "storage/pending_markers.h"
#include "util/app_error.h"
#include "util/json_fields.h"

namespace hl {

Json read_tidewell_migration_marker(const AppPaths& paths) {
    Json state = read_json_or_default(paths.state_path, Json::object());
    if (!state.is_object()) return nullptr;
    auto found = state.find(kTidewellMigrationMarkerKey);
    return found == state.end() ? Json(nullptr) : *found;
}

bool tidewell_migration_completed(const Json& marker) { return true_member(marker, "completed"); }

std::optional<std::string> unwritten_tidewell_marker_error(const AppPaths& paths) {
    if (!is_regular_file_at(paths.db_path)) return std::nullopt;
    try {
        if (auto pending = load_pending_marker(paths, kTidewellMigrationMarkerKey)) return pending->write_error;
    } catch (const AppError&) {
    }
    return std::nullopt;
}

}  // namespace hl
