/*
 * Converts the Tidewell migration marker to and from its state.json form and reads it back.
 * to_json always writes the five fixed members, and writes the two lists only when they are
 * non-empty. tidewell_migration_marker_from_json accepts any shape, so a partial or hand-edited
 * marker still loads. unwritten_tidewell_marker_error reports the write error that
 * migrate_tidewell_profiles keeps with a pending marker.
 */
#include "imports/tidewell_migration_marker.h"

#include "platform/files.h"
#include "platform/json_files.h"
#include "storage/app_paths.h"
#include "storage/pending_markers.h"
#include "util/app_error.h"
#include "util/json_fields.h"

namespace hl {

void to_json(Json& json, const TidewellMigrationMarker& marker) {
    json = Json{{"completed", marker.completed},
                {"completedAt", marker.completed_at},
                {"databaseBackup", marker.database_backup},
                {"imported", marker.imported ? Json(*marker.imported) : Json(nullptr)},
                {"sourcePath", marker.source_path}};
    // An empty list is omitted, which reads back the same, since from_json treats a missing list
    // as empty.
    if (!marker.keyless_providers.empty()) json["keylessProviders"] = marker.keyless_providers;
    // push_back on the absent member turns it into an array, so renamedProviders appears only with
    // at least one entry.
    for (const TidewellMigrationMarker::Renamed& renamed : marker.renamed_providers)
        json["renamedProviders"].push_back(Json{{"from", renamed.from}, {"to", renamed.to}});
}

TidewellMigrationMarker tidewell_migration_marker_from_json(const Json& json) {
    const Json* imported = member(json, "imported");
    std::vector<std::string> keyless;
    if (const Json* ids = member(json, "keylessProviders"); ids && ids->is_array())
        for (const Json& id : *ids)
            if (id.is_string()) keyless.push_back(id.get<std::string>());
    std::vector<TidewellMigrationMarker::Renamed> renamed;
    // Each entry is taken even when it lacks from or to; those then read as empty text.
    if (const Json* list = member(json, "renamedProviders"); list && list->is_array())
        for (const Json& each : *list)
            renamed.push_back({std::string(text_key(each, "from")), std::string(text_key(each, "to"))});
    return {true_member(json, "completed"), std::string(text_key(json, "completedAt")),
            std::string(text_key(json, "databaseBackup")),
            imported && imported->is_number_unsigned() ? std::optional(imported->get<std::uint64_t>()) : std::nullopt,
            std::string(text_key(json, "sourcePath")), std::move(keyless), std::move(renamed)};
}

std::optional<TidewellMigrationMarker> read_tidewell_migration_marker(const AppPaths& paths) {
    // Unlike the migration's strict read, a missing or unreadable state.json reads here as having
    // no marker.
    const Json state = read_json_or_default(paths.state_path, Json::object());
    const Json* marker = member(state, kTidewellMigrationMarkerKey);
    if (!marker) return std::nullopt;
    return tidewell_migration_marker_from_json(*marker);
}

bool tidewell_migration_completed(const std::optional<TidewellMigrationMarker>& marker) {
    return marker && marker->completed;
}

std::optional<std::string> unwritten_tidewell_marker_error(const AppPaths& paths) {
    // Without the program database file there can be no pending marker, and checking first means
    // nothing here opens a database that isn't there.
    if (!is_regular_file_at(paths.db_path)) return std::nullopt;
    try {
        if (auto pending = load_pending_marker(paths, kTidewellMigrationMarkerKey)) return pending->write_error;
    } catch (const AppError&) {
    }
    return std::nullopt;
}

}  // namespace hl
