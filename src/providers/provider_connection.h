#pragma once
// test_provider_connection: asks a provider's model list once, with the form as it stands (saved or
// not), and reports the status, the time taken and how many models came back. Changes nothing.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hl {

struct AppPaths;
class HttpClient;

// The provider form as it stands; a field that was not sent as text is empty.
struct ConnectionForm {
    std::string id;
    std::string base_url;
    std::string api_key;
};

// Why a key found for the provider was not sent.
inline constexpr std::string_view kKeyWithheld = "the API key was not sent: plain http to a host other than this machine";

struct ConnectionReport {
    long long latency_ms = 0;
    std::optional<std::size_t> model_count;  // the length of the body's `data` array, when it has one
    long status = 0;
    std::string url;
    bool key_withheld = false;
};

// The form's own key is used when non-empty; otherwise saved_key_for_origin. No key goes over plain
// http to a host other than loopback; the report or the HTTP error then says so (kKeyWithheld).
// `timeout` bounds the whole request.
ConnectionReport test_provider_connection(const AppPaths& paths, const HttpClient& client,
                                          std::chrono::milliseconds timeout, const ConnectionForm& form);

// Whether two base URLs share scheme, host and port (false when either does not parse).
bool same_origin(std::string_view a, std::string_view b);
// The key saved under `id`, but only when `base_url` has the saved provider's scheme, host and port: a
// provider pointed elsewhere never carries that key there. Empty otherwise. The switch and the
// connection test both take saved keys through this.
std::string saved_key_for_origin(const AppPaths& paths, std::string_view id, std::string_view base_url);
// Whether a key may travel to `url`: https, or http to localhost, 127.0.0.0/8 or [::1].
bool key_may_be_sent_to(std::string_view url);

}  // namespace hl
