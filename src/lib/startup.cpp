#include "lib/startup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "backups/config_change_intent.h"
#include "engine/engine.h"
#include "engine/instance_lock.h"
#include "imports/quayline_source.h"
#include "imports/tidewell_migration.h"
#include "update/update_leftovers.h"
#include "util/app_error.h"

namespace hl {

void report_startup_failure(const AppError& error) {
    std::fprintf(stderr, "unable to initialize Harborlite: %s\n", error.text().c_str());
    std::fflush(stderr);
    std::exit(101);
}

namespace {

// Copies of other tools' keys and whole executables that a killed import or update left behind.
void tidy_import_and_update_leftovers(const Engine& engine) {
    remove_quayline_leftovers(engine.paths.data_dir);
    tidy_update_leftovers(engine.paths, engine.update_settings);
}

}  // namespace

std::shared_ptr<Engine> create_engine_or_exit() {
    std::shared_ptr<Engine> engine = startup_step_or_exit(
        [] { return Engine::create([](const Engine& created) { migrate_tidewell_profiles(created.paths); }); });
    // A change that a crash left half done is settled before anything reads Codex's files. While another
    // instance holds the lock, its change is in progress, not unfinished: the next locked operation
    // settles whatever is left then.
    try {
        if (auto lock = InstanceLock::try_acquire(engine->paths.data_dir)) {
            tidy_after_start(engine->paths);
            tidy_import_and_update_leftovers(*engine);
        }
    } catch (const AppError&) {
    }
    return engine;
}

}  // namespace hl
