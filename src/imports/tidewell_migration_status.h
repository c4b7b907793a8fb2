#pragma once
// What the start-up diagnostics say of the one-time Tidewell migration: done (and which providers came
// without their key), nothing to migrate (no profiles at the default place), on offer, or held up and
// why. Reads only.

#include <string>
#include <vector>

namespace hl {

struct AppPaths;

struct TidewellMigrationStatus {
    enum class State { Migrated, NothingToMigrate, Available, Pending };
    State state = State::Available;
    std::string message;
    // Migrated providers still without a key, whose key the tool sealed: their ids.
    std::vector<std::string> keys_to_type_again;
};

TidewellMigrationStatus tidewell_migration_status(const AppPaths& paths);

}  // namespace hl
