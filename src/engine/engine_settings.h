#pragma once
// What an engine is built with besides its paths: the remote hosts it downloads from and, for tests
// only, where connections really go. Production uses the defaults.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/http_client.h"

namespace hl {

struct RemoteHosts {
    // The one host built-in instruction templates may be downloaded from, and the folder on it that
    // holds them (an https URL ending in "/").
    std::string template_host = "raw.githubusercontent.com";
    std::string template_source = "https://raw.githubusercontent.com/harborlite/instruction-templates/main/";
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

struct EngineSettings {
    RemoteHosts hosts;
    UpdateSettings update;
    HttpTransport transport;
};

}  // namespace hl
