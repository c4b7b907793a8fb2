/*
 * Builds the shared engine from paths and settings, moving in the transport, hosts and update
 * settings, and gives its HTTP client a fifteen-second default timeout.
 */
#include "engine/engine.h"

#include <chrono>
#include <utility>

namespace hl {
namespace {

constexpr std::chrono::seconds kDefaultHttpTimeout{15};

}  // namespace

std::shared_ptr<Engine> Engine::open(AppPaths paths, EngineSettings settings) {
    // The settings' storage waits replace whatever waits the given paths held.
    paths.waits = settings.storage_waits;
    HttpClient client(kUserAgent, std::chrono::duration_cast<std::chrono::milliseconds>(kDefaultHttpTimeout),
                      std::move(settings.transport));
    return std::make_shared<Engine>(std::move(paths), std::move(client), std::move(settings.hosts),
                                    std::move(settings.update), settings.waits);
}

}  // namespace hl
