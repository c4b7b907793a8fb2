#pragma once
// An engine opened on a temporary data directory, as start-up would open it.

#include <memory>

#include "engine/engine.h"
#include "support/temp_home.h"

namespace hl::test {

inline std::shared_ptr<Engine> open_test_engine(const TempHome& home) {
    return Engine::open(AppPaths::create(home.data_dir(), home.codex_home()));
}

}  // namespace hl::test
