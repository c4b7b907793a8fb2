#include "lib/startup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "backups/config_change_intent.h"
#include "engine/engine.h"
#include "engine/instance_lock.h"
#include "imports/tidewell_migration.h"
#include "platform/allocator_settings.h"
#include "util/app_error.h"

namespace hl {

void report_startup_failure(const AppError& error) {
    std::fprintf(stderr, "unable to initialize Harborlite: %s\n", error.text().c_str());
    std::fflush(stderr);
    std::exit(101);
}

std::shared_ptr<Engine> create_engine_or_exit() {
    platform::apply_allocator_settings();
    std::shared_ptr<Engine> engine = startup_step_or_exit(
        [] { return Engine::create([](const Engine& created) { migrate_tidewell_profiles(created.paths); }); });
    // A change that a crash left half done is settled before anything reads Codex's files. While another
    // instance holds the lock, its change is in progress, not unfinished: the next locked operation
    // settles whatever is left then.
    try {
        if (auto lock = InstanceLock::try_acquire(engine->paths.data_dir)) tidy_after_start(engine->paths);
    } catch (const AppError&) {
    }
    return engine;
}

}  // namespace hl
