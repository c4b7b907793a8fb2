#pragma once
// What an engine is built with besides its paths: the remote hosts it downloads from and, for tests
// only, where connections really go. Production uses the defaults.

#include <chrono>
#include <string>

#include "platform/http_client.h"

namespace hl {

struct RemoteHosts {
    // The one host built-in instruction templates may be downloaded from, and the folder on it that
    // holds them (an https URL ending in "/").
    std::string template_host = "raw.githubusercontent.com";
    std::string template_source = "https://raw.githubusercontent.com/harborlite/instruction-templates/main/";
    // GitHub's web host: the one repository addresses may name, and where branch archives are fetched.
    std::string github_host = "github.com";
    // How long one branch archive download may take.
    std::chrono::milliseconds github_timeout{20'000};
};

struct EngineSettings {
    RemoteHosts hosts;
    HttpTransport transport;
};

}  // namespace hl
