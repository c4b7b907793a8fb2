/*
 * Runs the provider connection test. test_provider_connection validates the form's address and
 * key, falls back to saved_key_for_origin when the form has no key, and drops any key that
 * key_may_be_sent_to refuses. It then sends one request to the model list and times it with a
 * steady clock. A transport failure or a status outside 2xx becomes an AppError. A 2xx body is
 * read up to kBodyLimit, and model_count reports the length of its data array, if there is one.
 */
#include "providers/provider_connection.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "platform/http_client.h"
#include "providers/provider_store.h"
#include "providers/provider_validation.h"
#include "url/url.h"
#include "util/app_error.h"
#include "util/validation.h"
#include "util/json_fields.h"
#include "util/json_text.h"

namespace hl {
namespace {

// 4 × 1024 × 1024 bytes, given both to the request and to read_body_limited.
constexpr std::size_t kBodyLimit = 4 * 1024 * 1024;

// The length of the top-level `data` array of a model list.
std::optional<std::size_t> model_count(const std::string& body) {
    try {
        const Json parsed = parse_json_text(body);
        const Json* data = member(parsed, "data");
        if (data && data->is_array()) return data->size();
    } catch (const AppError&) {
        // A body that is not JSON still shows the endpoint answers; it just has no model list.
    }
    return std::nullopt;
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    // The parser gives IPv4 addresses in dotted form; a domain always holds some other character.
    return host.starts_with("127.") &&
           std::ranges::all_of(host, [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

}  // namespace

std::string saved_key_for_origin(const AppPaths& paths, std::string_view id, std::string_view base_url) {
    // A form without an id is not saved, so there is no key to look up.
    if (id.empty()) return {};
    const std::optional<ProviderRecord> saved = load_saved_provider(paths, id);
    if (!saved || !same_origin(saved->base_url, base_url)) return {};
    return load_saved_provider_key(paths, id);
}

bool key_may_be_sent_to(std::string_view url) {
    const UrlParse parsed = parse_url(url);
    if (!parsed.url) return false;
    return parsed.url->scheme == "https" || (parsed.url->scheme == "http" && is_loopback_host(parsed.url->host));
}

ConnectionReport test_provider_connection(const AppPaths& paths, const HttpClient& client,
                                          std::chrono::milliseconds timeout, const ConnectionForm& form) {
    // Tried as a save would store it.
    std::string key = validate_api_key(form.api_key);
    const std::string base_url = validate_provider_base_url(form.base_url);
    // The saved key is looked up only when the form's own key is empty, and it is compared against
    // the validated address.
    if (key.empty()) key = saved_key_for_origin(paths, form.id, base_url);
    // This check runs after the fallback, so a saved key is held back from plain http just as a
    // typed one is; the request then goes without Authorization.
    const bool key_withheld = !key.empty() && !key_may_be_sent_to(base_url);
    if (key_withheld) key.clear();

    const std::string url = base_url.ends_with("/models") ? base_url : base_url + "/models";
    HttpRequest request{.url = url,
                        .headers = {{"Accept", "application/json"}},
                        .timeout = timeout,
                        .max_body_bytes = kBodyLimit,
                        .keep_body_errors = true};
    if (!key.empty()) request.headers.emplace_back("Authorization", "Bearer " + key);

    // The clock stops only after the body has been read and counted, so the latency includes the
    // download.
    const auto start = std::chrono::steady_clock::now();
    HttpResponse response;
    try {
        response = client.send(request);
    } catch (const AppError& error) {
        throw AppError::message("Provider connection failed: " + error.text());
    }
    const long status = response.status;
    // Only 200 to 299 counts as success. When the key was withheld, the error says so, since that
    // may be why the server refused.
    if (status < 200 || status > 299) {
        if (key_withheld) throw AppError::message(fmt::format("Provider returned HTTP {} ({})", status, kKeyWithheld));
        throw AppError::message(fmt::format("Provider returned HTTP {}", status));
    }

    std::optional<std::size_t> models = model_count(read_body_limited(std::move(response), kBodyLimit, "Provider response"));
    const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return {.latency_ms = latency.count(), .model_count = models, .status = status, .url = url, .key_withheld = key_withheld};
}

}  // namespace hl
