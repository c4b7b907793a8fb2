#pragma once
// What an engine is built with besides its paths: the remote hosts it downloads from and, for tests
// only, where connections really go. Production uses the defaults.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/http_client.h"
#include "storage/app_paths.h"

namespace hl {

struct RemoteHosts {
    // The one host built-in instruction templates may be downloaded from, and the folder on it that
    // holds them (an https URL ending in "/").
    std::string template_host = "raw.githubusercontent.com";
    std::string template_source = "https://raw.githubusercontent.com/harborlite/instruction-templates/main/";
    // How long one template download may take; the five run at once, so a refresh waits about this long.
    std::chrono::milliseconds template_timeout{15'000};
    // GitHub's web host: the one repository addresses may name, and where branch archives are fetched.
    std::string github_host = "github.com";
    // How long one branch archive download may take.
    std::chrono::milliseconds github_timeout{20'000};
};

// The online update: where it asks and downloads, what it accepts, and what it replaces.
struct UpdateSettings {
    // The update service's host: the check goes there and every package must come from it.
    std::string host = "updates.harborlite.app";
    std::uint64_t max_package_bytes = std::uint64_t{1} << 30;
    // Tests only: the executable the apply step replaces and the process whose end it waits for, in
    // place of the running program's own (empty and 0 in production).
    std::filesystem::path executable;
    int process_id = 0;
};

// How long operations wait on something outside their control before they give up. Tests shrink these
// to tens of milliseconds.
struct Waits {
    // A provider's model list in the connection test.
    std::chrono::milliseconds provider_request{8'000};
    // Another instance of the program in the middle of a change.
    std::chrono::milliseconds instance_lock{30'000};
    // The copy of another tool's database, for that tool's writer to let go of its lock; then it gives
    // up with SQLite's "database is locked".
    std::chrono::milliseconds foreign_database{5'000};
    // One command to Codex's app-server daemon (stop, restart), and the end of a daemon that was told to
    // stop. A restart waits for the old daemon to wind down: half a minute on a busy machine.
    std::chrono::milliseconds codex_daemon{90'000};
};

struct EngineSettings {
    RemoteHosts hosts;
    UpdateSettings update;
    HttpTransport transport;
    Waits waits;
    // Given to the paths the engine is opened with.
    StorageWaits storage_waits;
};

}  // namespace hl
