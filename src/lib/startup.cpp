#include "lib/startup.h"

#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"
#include "imports/tidewell_migration.h"
#include "util/app_error.h"

namespace hl {

void report_startup_failure(const AppError& error) {
    std::fprintf(stderr, "unable to initialize Harborlite: %s\n", error.text().c_str());
    std::fflush(stderr);
    std::exit(101);
}

std::shared_ptr<Engine> create_engine_or_exit() {
    try {
        return Engine::create([](const Engine& engine) { migrate_tidewell_profiles(engine.paths); });
    } catch (const AppError& error) {
        report_startup_failure(error);
    }
}

}  // namespace hl
