/*
 * RecordingServer runs a LoopbackHttpServer whose handler stores each request under a mutex before
 * calling the test's answer callback. Tests can then read the requests from their own thread while
 * the server runs. json_answer builds a JSON response, and header_count counts the headers with a
 * given name.
 */
#pragma once
// A loopback server that keeps every request it was sent, for the connection test's tests.

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "support/loopback_http_server.h"

namespace hl::test {

class RecordingServer {
public:
    explicit RecordingServer(std::function<LoopbackResponse(const LoopbackRequest&)> answer)
        : answer_(std::move(answer)), server_([this](const LoopbackRequest& request) {
              {
                  std::lock_guard lock(mutex_);
                  requests_.push_back(request);
              }
              return answer_(request);
          }) {}

    // "http://127.0.0.1:PORT" followed by `path`.
    std::string url(std::string_view path = "") const { return server_.url(path); }
    std::uint16_t port() const { return server_.port(); }

    // Returns a copy made under the lock, so callers can iterate over it while more requests
    // arrive.
    std::vector<LoopbackRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    LoopbackRequest last() const {
        auto all = requests();
        // Returns an empty request when none has arrived yet.
        return all.empty() ? LoopbackRequest{} : all.back();
    }

private:
    std::function<LoopbackResponse(const LoopbackRequest&)> answer_;
    // It is mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<LoopbackRequest> requests_;
    LoopbackHttpServer server_;  // last, so it stops before what its handler touches goes away
};

inline LoopbackResponse json_answer(std::string body, int status = 200) {
    return LoopbackResponse{.status = status, .headers = {{"Content-Type", "application/json"}}, .body = std::move(body)};
}

inline std::size_t header_count(const LoopbackRequest& request, std::string_view name) {
    std::size_t count = 0;
    // Lowers ASCII letters only, so "Content-Type" matches "content-type", and a header sent twice
    // counts 2.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (const auto& [key, value] : request.headers)
        if (std::ranges::equal(key, name, {}, lower, lower)) ++count;
    return count;
}

}  // namespace hl::test
