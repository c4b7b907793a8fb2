#include "providers/provider_validation.h"

#include "url/url.h"
#include <fmt/core.h>

#include "util/app_error.h"
#include "util/text.h"
#include "util/validation.h"

namespace hl {

std::string validate_provider_base_url(std::string_view text) {
    // The URL parser drops tabs and line breaks inside a URL, joining what a paste split: refused instead.
    const std::string_view trimmed = trim_unicode(text);
    refuse_control_character(trimmed, "Provider Base URL", "the address");
    auto parsed = parse_url(trimmed);
    if (!parsed.url) {
        if (parsed.failure == UrlFailure::OtherScheme) {
            throw AppError::message("Provider Base URL must be an absolute HTTP(S) URL");
        }
        throw AppError::message(fmt::format("invalid Provider Base URL: {}", url_failure_text(parsed.failure)));
    }
    auto& url = *parsed.url;
    if ((url.scheme != "https" && url.scheme != "http") || url.host.empty()) {
        throw AppError::message("Provider Base URL must be an absolute HTTP(S) URL");
    }
    if (!url.username.empty() || !url.password.empty() || url.query || url.fragment) {
        throw AppError::message("Provider Base URL cannot contain credentials, query, or fragment");
    }
    // Trailing slashes go; a path of slashes alone keeps the one that every http(s) path has.
    const auto path_end = url.path.find_last_not_of('/');
    url.path.resize(path_end == std::string::npos ? 1 : path_end + 1);
    auto href = url.href();
    href.erase(href.find_last_not_of('/') + 1);
    return href;
}

}  // namespace hl
