#pragma once
// What an engine is built with besides its paths: the remote hosts it downloads from and, for tests
// only, where connections really go. Production uses the defaults.

#include <string>

#include "platform/http_client.h"

namespace hl {

struct RemoteHosts {
    // The one host built-in instruction templates may be downloaded from, and the folder on it that
    // holds them (an https URL ending in "/").
    std::string template_host = "raw.githubusercontent.com";
    std::string template_source = "https://raw.githubusercontent.com/harborlite/instruction-templates/main/";
};

struct EngineSettings {
    RemoteHosts hosts;
    HttpTransport transport;
};

}  // namespace hl
