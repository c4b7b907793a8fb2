#pragma once
// The one-time start-up import of the Tidewell profiles found at the tool's default location.

namespace hl {

struct AppPaths;

// Imports every profile when all of them are valid, after a copy of the program database, and then
// records the marker in state.json; does nothing once the marker says it is done. Every failure is an
// AppError that leaves the migration pending. An import whose marker could not be written is kept in
// the program database, so later starts write the marker without importing or copying again.
void migrate_tidewell_profiles(const AppPaths& paths);

}  // namespace hl
