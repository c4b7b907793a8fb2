#include "lib/startup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "engine/engine.h"
#include "util/app_error.h"

namespace hl {

void report_startup_failure(const AppError& error) {
    std::fprintf(stderr, "unable to initialize Harborlite: %s\n", error.text().c_str());
    std::fflush(stderr);
    std::exit(101);
}

std::shared_ptr<Engine> create_engine_or_exit() {
    return startup_step_or_exit([] { return Engine::create(); });
}

}  // namespace hl
