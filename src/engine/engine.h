#pragma once
// The one long-lived object every operation receives.

#include <memory>
#include <vector>

#include "platform/http_client.h"
#include "engine/poisonable_mutex.h"
#include "storage/app_paths.h"

namespace hl {

struct ChildProcess;  // the Codex processes the program started; defined by the runtime operations

class Engine {
public:
    // Resolves the data locations, opens the engine, runs the start-up migration.
    static std::shared_ptr<Engine> create();
    // Schema, HTTP client, removal of the formerly seeded provider, protection of stored keys.
    static std::shared_ptr<Engine> open(AppPaths paths);

    const AppPaths paths;
    const HttpClient http_client;
    // Guards `processes`; taken only while operation_lock is held.
    PoisonableMutex process_state;
    std::vector<std::shared_ptr<ChildProcess>> processes;
    PoisonableMutex operation_lock;

    Engine(AppPaths paths, HttpClient client) : paths(std::move(paths)), http_client(std::move(client)) {}
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
};

inline constexpr const char* kUserAgent = "Harborlite/" HARBORLITE_VERSION;

}  // namespace hl
