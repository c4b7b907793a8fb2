#pragma once
// The program's one blocking HTTP client on libcurl: a fresh easy handle per request, TLS
// verification always on, at most 10 redirects and only to http/https.

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hl {

struct HttpResponse;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Replaces the client's default total time-out.
    std::optional<std::chrono::milliseconds> timeout;
    // Reading stops once more than this many body bytes arrived, or before the body when the declared
    // length is larger; the response is then marked truncated and read_body_limited refuses it.
    std::size_t max_body_bytes = std::numeric_limits<std::size_t>::max();
    // A status of 400 or more becomes an Http error "HTTP status client error (404 Not Found) for url (...)".
    bool error_for_status = false;
    // A failure after the response head arrived (a body cut short, the time-out running out while the
    // body arrives) is kept in the response as `body_error` instead of being thrown, so the caller can
    // act on the status first and read_body_limited reports it as the reading failure it is.
    bool keep_body_errors = false;
    // When set, a redirect is followed only to a URL it accepts; any other ends the request with
    // "error following redirect for url (...)" before the new URL is contacted.
    std::function<bool(std::string_view url)> allow_redirect;
    // Streaming: when `on_body` is set the body is not kept in the response; its bytes are handed over
    // as they arrive. `on_head` first sees the final response (status, headers, final URL). An
    // exception thrown by either stops the transfer and leaves `send` unchanged.
    std::function<void(const HttpResponse& head)> on_head;
    std::function<void(std::string_view bytes)> on_body;
};

struct HttpResponse {
    long status = 0;
    std::string reason;
    std::string url;  // the final URL after redirects
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::uint64_t> content_length;
    std::string body;
    bool body_truncated = false;  // more than max_body_bytes arrived, or the declared length was larger
    std::optional<std::string> body_error;  // only with keep_body_errors: why the body is incomplete

    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

// Set by tests only, so that production host names reach a loopback server with a throw-away CA while
// certificate checks stay on. Empty in production.
struct HttpTransport {
    // curl CONNECT_TO entries, "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" (empty HOST/PORT match any).
    std::vector<std::string> connect_to;
    // A PEM file of the certificate authorities to trust in place of the system's.
    std::string ca_file;
};

// The cause an Http error carries when the request ran out of its time-out: the texts are fixed and
// don't say so, and a caller that does tells the user why it gave up.
inline constexpr std::string_view kHttpTimedOut = "timed out";

class HttpClient {
public:
    HttpClient(std::string user_agent, std::chrono::milliseconds default_timeout, HttpTransport transport = {});
    // Http errors for transport failures: "error sending request for url (...)", ...; one that ran out
    // of its time-out has the cause kHttpTimedOut.
    HttpResponse send(const HttpRequest& request) const;
    const std::string& user_agent() const { return user_agent_; }

private:
    std::string user_agent_;
    std::chrono::milliseconds default_timeout_;
    HttpTransport transport_;
};

// The standard reason phrase of a status code ("Not Found"), or "" for a code without one.
std::string_view canonical_reason(long status);

// The response's body within `limit` bytes, or "{label} is too large"; a kept body error is thrown
// as an Io error (a declared length over the limit is refused first).
std::string read_body_limited(HttpResponse response, std::size_t limit, std::string_view label);

}  // namespace hl
