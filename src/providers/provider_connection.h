#pragma once
// test_provider_connection: asks a provider's model list once, with the form as it stands (saved or
// not), and reports the status, the time taken and how many models came back. Changes nothing.

#include <chrono>
#include <string>
#include <string_view>

#include "util/json.h"

namespace hl {

struct AppPaths;
class HttpClient;

// The form is `provider`, else `input`, else the whole arguments. Its own `apiKey` is used when
// non-empty; otherwise saved_key_for_origin. No key goes over plain http to a host other than loopback;
// the result (`keyWithheld`) or the HTTP error then says so. `timeout` bounds the whole request.
Json test_provider_connection(const AppPaths& paths, const HttpClient& client, std::chrono::milliseconds timeout,
                              const Json& arguments);

// Whether two base URLs share scheme, host and port (false when either does not parse).
bool same_origin(std::string_view a, std::string_view b);
// The key saved under `id`, but only when `base_url` has the saved provider's scheme, host and port: a
// provider pointed elsewhere never carries that key there. Empty otherwise. The switch and the
// connection test both take saved keys through this.
std::string saved_key_for_origin(const AppPaths& paths, std::string_view id, std::string_view base_url);
// Whether a key may travel to `url`: https, or http to localhost, 127.0.0.0/8 or [::1].
bool key_may_be_sent_to(std::string_view url);

}  // namespace hl
