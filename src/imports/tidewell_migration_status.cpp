/*
 * Works out what start-up reports about the Tidewell migration, from the marker that
 * `read_tidewell_migration_marker` returns. A completed marker yields Migrated, with the import
 * count, any renamed ids and the providers that still lack a key. An import whose marker could not
 * be written yields Pending. Otherwise `not_migrated` checks the profiles at the default place and
 * then state.json, and picks NothingToMigrate, Pending or Available.
 */
#include "imports/tidewell_migration_status.h"

#include <algorithm>

#include "imports/tidewell_migration_marker.h"
#include "imports/tidewell_profiles.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "providers/provider_store.h"
#include "storage/app_paths.h"
#include "util/app_error.h"

namespace hl {
namespace {

// The marker's keyless providers that still hold no key, as "Name (id)"; all of them when the library
// can't be read.
std::vector<ProviderRecord> still_keyless(const AppPaths& paths, const std::vector<std::string>& ids) {
    std::vector<ProviderRecord> library;
    try {
        // The library is loaded only when the database file exists, and a load error leaves it
        // empty. An empty library makes every marker id count as keyless.
        if (is_regular_file_at(paths.db_path)) library = load_saved_providers(paths, false);
    } catch (const AppError&) {
        library.clear();
    }
    std::vector<ProviderRecord> keyless;
    for (const std::string& id : ids) {
        const auto saved = std::find_if(library.begin(), library.end(), [&](const ProviderRecord& record) { return record.id == id; });
        if (saved == library.end()) {
            // An id that a non-empty library lacks is dropped. With an empty library, ids {a, b}
            // become records named "a" and "b", shown as "a (a), b (b)".
            if (library.empty()) keyless.push_back({.id = id, .provider_name = id});
        } else if (!saved->has_api_key) {
            // The saved record is copied, so the message shows the provider's current name.
            keyless.push_back(*saved);
        }
    }
    return keyless;
}

TidewellMigrationStatus migrated(const AppPaths& paths, const TidewellMigrationMarker& marker) {
    TidewellMigrationStatus status{TidewellMigrationStatus::State::Migrated,
                                   "Tidewell profiles migrated: " + std::to_string(marker.imported.value_or(0)), {}};
    if (!marker.renamed_providers.empty()) {
        status.message += ". Profiles whose id a saved provider had arrived under ids of their own: ";
        // The separator goes before every entry but the first, e.g. "x → x-2, y → y-2".
        for (std::size_t index = 0; index < marker.renamed_providers.size(); ++index)
            status.message += (index ? ", " : "") + marker.renamed_providers[index].from + " → " + marker.renamed_providers[index].to;
    }
    const std::vector<ProviderRecord> keyless = still_keyless(paths, marker.keyless_providers);
    // When no provider still lacks a key, the message stops there and `keys_to_type_again` stays
    // empty.
    if (keyless.empty()) return status;
    status.message += ". Keys sealed by Tidewell can't be opened on this system; type the API key again for: ";
    for (std::size_t index = 0; index < keyless.size(); ++index) {
        status.message += (index ? ", " : "") + keyless[index].provider_name + " (" + keyless[index].id + ")";
        // The ids follow the order of the marker's keyless list.
        status.keys_to_type_again.push_back(keyless[index].id);
    }
    return status;
}

// Why a migration that has not run is not done: what the profiles at the default place are like now,
// and whether state.json can take the marker.
TidewellMigrationStatus not_migrated(const AppPaths& paths) {
    const TidewellMigrationStatus available{TidewellMigrationStatus::State::Available, "Tidewell migration is available", {}};
    // Offered only where there is something to migrate.
    const TidewellMigrationStatus nothing{TidewellMigrationStatus::State::NothingToMigrate, "No Tidewell profiles to migrate", {}};
    TidewellProfiles profiles;
    try {
        // std::nullopt here means only the default location is looked at, never a user-given path.
        profiles = read_tidewell_profiles(locate_tidewell_profiles_dir(std::nullopt));
    } catch (const AppError& error) {
        // Not-found is recognised by its exact text; any other read error means Pending.
        if (error.text() == kTidewellProfilesNotFound) return nothing;
        return {TidewellMigrationStatus::State::Pending, "Tidewell migration is pending: " + error.text(), {}};
    }
    if (profiles.providers.empty() && profiles.failures.empty()) return nothing;
    // One bad profile makes it Pending even when valid ones exist, and this is checked before
    // state.json.
    if (!profiles.failures.empty())
        return {TidewellMigrationStatus::State::Pending,
                tidewell_refusals_text("Tidewell migration is pending: ", profiles.failures), {}};
    // Only whether state.json parses matters; its value is discarded.
    try {
        (void)read_json_strict(paths.state_path, Json::object());
    } catch (const AppError& error) {
        return {TidewellMigrationStatus::State::Pending, "Tidewell migration is pending: state.json can't be read: " + error.text(), {}};
    }
    return available;
}

}  // namespace

TidewellMigrationStatus tidewell_migration_status(const AppPaths& paths) {
    const std::optional<TidewellMigrationMarker> marker = read_tidewell_migration_marker(paths);
    if (tidewell_migration_completed(marker)) return migrated(paths, *marker);
    // An import that happened without its marker is not on offer again: say what holds it up.
    if (auto error = unwritten_tidewell_marker_error(paths))
        return {TidewellMigrationStatus::State::Pending,
                "Tidewell profiles were imported, but state.json could not be written: " + *error, {}};
    // Neither done nor blocked by an unwritten marker: the source decides.
    return not_migrated(paths);
}

}  // namespace hl
