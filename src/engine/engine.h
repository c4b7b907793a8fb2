#pragma once
// The one long-lived object every operation receives.

#include <memory>
#include <vector>

#include "engine/engine_settings.h"
#include "platform/http_client.h"
#include "engine/poisonable_mutex.h"
#include "platform/host_environment.h"
#include "platform/process_table.h"
#include "storage/app_paths.h"

namespace hl {

struct ChildProcess;  // the Codex processes the program started; defined by the runtime operations

class Engine {
public:
    // The engine on those paths with its HTTP client; nothing is read or written. What a start does to
    // the data first is the start-up's list of steps (open_engine in lib/startup.h).
    static std::shared_ptr<Engine> open(AppPaths paths, EngineSettings settings = {});

    const AppPaths paths;
    const RemoteHosts hosts;
    const UpdateSettings update_settings;
    const Waits waits;
    const HttpClient http_client;
    // Guards `processes`; taken only while operation_lock is held.
    PoisonableMutex process_state;
    std::vector<std::shared_ptr<ChildProcess>> processes;
    // What the runtime operations read of the system; tests put fakes here before the first call.
    std::shared_ptr<const platform::Environment> environment = platform::process_environment();
    std::shared_ptr<const platform::ProcessInspector> process_inspector = platform::proc_process_inspector();
    PoisonableMutex operation_lock;
    // How long a launched CLI's terminal is watched for ending at once with an error (a launch that
    // never ran Codex) before the launch counts as done; tests shrink it.
    std::chrono::milliseconds launch_watch{1000};

    Engine(AppPaths paths, HttpClient client, RemoteHosts hosts = {}, UpdateSettings update = {}, Waits waits = {})
        : paths(std::move(paths)),
          hosts(std::move(hosts)),
          update_settings(std::move(update)),
          waits(waits),
          http_client(std::move(client)) {}
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
};

inline constexpr const char* kUserAgent = "Harborlite/" HARBORLITE_VERSION;

}  // namespace hl
