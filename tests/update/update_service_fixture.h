#pragma once
// A loopback update service for the update tests: "updates.test" (the update host of the test
// engines) and "elsewhere.test" on one HTTPS server, each path answered from a table the test fills,
// every request recorded.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/loopback_https_server.h"
#include "support/temp_home.h"
#include "support/test_engine.h"
#include "support/test_paths.h"
#include "util/hashing.h"
#include "util/json.h"

namespace hl::test {

inline constexpr const char* kCheckPath = "/v1/harborlite/update";

class UpdateService {
public:
    UpdateService()
        : server_({"updates.test", "elsewhere.test"}, [this](const LoopbackRequest& request) { return answer(request); }) {}

    // Answers `path` (host and query ignored) with `response`; other paths get 404.
    void route(const std::string& path, LoopbackResponse response) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(response);
    }
    // The check answered with `reply` as JSON.
    void reply(const Json& reply) { route(kCheckPath, {.body = reply.dump()}); }

    std::vector<LoopbackRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    HttpTransport transport() const { return server_.transport(); }

private:
    LoopbackResponse answer(const LoopbackRequest& request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        auto found = routes_.find(request.path.substr(0, request.path.find('?')));
        if (found == routes_.end()) return {.status = 404, .reason = "Not Found", .body = "no such page"};
        return found->second;
    }

    mutable std::mutex mutex_;
    std::map<std::string, LoopbackResponse> routes_;
    std::vector<LoopbackRequest> requests_;
    LoopbackHttpsServer server_;  // last: stopped before the tables it reads go away
};

// A reply offering `version` at `url` with the digest of `package`.
inline Json offer_reply(const std::string& package, const std::string& url = "https://updates.test/pkg/harborlite-0.5.0.zip",
                        const std::string& version = "0.5.0") {
    return {{"ok", true},         {"hasUpdate", true}, {"version", version},      {"url", url},
            {"notes", "fixes"},   {"message", ""},     {"force", false},          {"publishedAt", "2026-12-01"},
            {"sha256", sha256_hex(package)}};
}

// Engine settings reaching `service`; the update host is "updates.test".
inline EngineSettings update_test_settings(const UpdateService& service) {
    EngineSettings settings = offline_test_settings();
    settings.transport = service.transport();
    return settings;
}

}  // namespace hl::test
