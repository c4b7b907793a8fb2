#pragma once
// An engine opened on a temporary data directory, as start-up would open it.

#include <memory>

#include "engine/engine.h"
#include "lib/startup.h"
#include "support/temp_home.h"

namespace hl::test {

// Remote hosts under ".test", and every connection sent to loopback port 1, where nothing listens:
// an engine of a test that sets up no server of its own can't reach anything off the machine.
inline EngineSettings offline_test_settings() {
    EngineSettings settings;
    settings.hosts.template_host = "templates.test";
    settings.hosts.template_source = "https://templates.test/prompts/";
    settings.hosts.github_host = "github.test";
    settings.update.host = "updates.test";
    settings.transport.connect_to = {"::127.0.0.1:1"};
    return settings;
}

inline std::shared_ptr<Engine> open_test_engine(const TempHome& home, EngineSettings settings = offline_test_settings()) {
    return open_engine(AppPaths::create(home.data_dir(), home.codex_home()), std::move(settings));
}

}  // namespace hl::test
