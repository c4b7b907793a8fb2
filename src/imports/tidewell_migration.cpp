/*
 * Runs the start-up Tidewell migration and records its marker in state.json under
 * kTidewellMigrationMarkerKey. migrate_tidewell_profiles returns early when the stored marker is
 * completed. Otherwise it reuses a pending marker kept by an earlier start whose state.json write
 * failed, or it imports afresh through import_default_profiles. A failed write keeps the marker
 * pending before rethrowing, so the next start writes that marker instead of importing again.
 */
#include "imports/tidewell_migration.h"

#include <string>

#include "imports/tidewell_profiles.h"
#include "platform/json_files.h"
#include "providers/provider_transfer.h"
#include "imports/tidewell_migration_marker.h"
#include "storage/app_paths.h"
#include "storage/pending_markers.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "util/json_text.h"
#include "util/path_text.h"
#include "platform/clock.h"

namespace hl {
namespace {

// Locates, checks, copies the database and imports; gives the marker for what was imported.
TidewellMigrationMarker import_default_profiles(const AppPaths& paths) {
    const std::filesystem::path directory = locate_tidewell_profiles_dir(std::nullopt);
    const TidewellProfiles profiles = read_tidewell_profiles(directory);
    // A profile refused keeps every one out, so nothing arrives twice in parts; one whose key can't be
    // opened here is no refusal: it comes in without the key.
    if (!profiles.failures.empty())
        throw AppError::message(tidewell_refusals_text("Tidewell migration is pending: ", profiles.failures));
    // An empty but readable directory is refused too, so the migration stays pending instead of
    // being marked done with nothing imported.
    if (profiles.providers.empty()) throw AppError::message("Tidewell migration is pending: no profiles");
    const ProviderImport result = import_provider_inputs(paths, profiles.providers, "before-tidewell-migration");
    std::vector<std::string> keyless;
    // Only the ids of the keyless profiles that keys_to_type_again returns go into the marker.
    for (const KeylessProfile& profile : keys_to_type_again(profiles.keyless, result.arrivals, result.providers))
        keyless.push_back(profile.id);
    std::vector<TidewellMigrationMarker::Renamed> renamed;
    for (const ProviderArrival& arrival : result.arrivals)
        if (arrival.kind == ProviderArrival::Kind::Renamed) renamed.push_back({arrival.incoming_id, arrival.id});
    // A missing database copy becomes an empty path text, and the count is always set on a marker
    // built here.
    return {true, now_rfc3339(), path_text(result.database_copy.value_or("")), static_cast<std::uint64_t>(result.imported), path_text(directory),
            std::move(keyless), std::move(renamed)};
}

}  // namespace

void migrate_tidewell_profiles(const AppPaths& paths) {
    Json state = read_json_strict(paths.state_path, Json::object());
    const std::string key(kTidewellMigrationMarkerKey);
    // Only a marker whose completed member reads as true stops the migration; a stored marker of
    // any other shape is built again.
    if (const Json* stored = member(state, key); stored && tidewell_migration_marker_from_json(*stored).completed) return;

    std::optional<PendingMarker> pending = load_pending_marker(paths, key);
    const TidewellMigrationMarker marker =
        pending ? tidewell_migration_marker_from_json(parse_json_text(pending->marker)) : import_default_profiles(paths);

    // A state that is not an object is replaced by a new object that holds only the marker.
    if (!state.is_object()) state = Json::object();
    state[key] = marker;
    try {
        write_json_atomic(paths.state_path, state);
    } catch (const AppError& error) {
        // The compact marker and the write error are kept so a later start loads them instead of
        // importing again. The original error still propagates.
        keep_pending_marker(paths, key, json_compact(state[key]), error.text());
        throw;
    }
    // The pending marker is dropped only after the write has succeeded, so a failure between
    // keeping it and writing it never loses the record of the import.
    if (pending) drop_pending_marker(paths, key);
}

}  // namespace hl
