#include "util/validation.h"

#include <algorithm>

#include <fmt/core.h>

#include "util/app_error.h"
#include "util/ascii.h"
#include "util/text.h"
#include "util/url.h"

namespace hl {
namespace {

// ^[A-Za-z0-9_.-]+$
bool is_id_text(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return is_ascii_alnum(c) || c == '_' || c == '.' || c == '-';
    });
}

// ^[A-Za-z0-9][A-Za-z0-9._:/-]{0,127}$
bool is_model_text(std::string_view text) {
    return !text.empty() && text.size() <= 128 && is_ascii_alnum(text.front()) &&
           std::ranges::all_of(text, [](char c) {
               return is_ascii_alnum(c) || c == '.' || c == '_' || c == ':' || c == '/' || c == '-';
           });
}

}  // namespace

std::string validate_provider_id(std::string_view text) {
    const auto trimmed = trim_unicode(text);
    if (is_id_text(trimmed)) return std::string(trimmed);
    auto slug = slugify(trimmed, "provider");
    if (!is_id_text(slug)) throw app_error_message("provider id contains unsupported characters");
    return slug;
}

std::string validate_model_name(std::string_view text) {
    const auto trimmed = trim_unicode(text);
    if (!is_model_text(trimmed)) throw app_error_message("model contains unsupported characters");
    return std::string(trimmed);
}

std::string validate_reasoning_effort(std::string_view text) {
    if (is_blank(text)) return "high";
    auto effort = ascii_lower(trim_unicode(text));
    if (effort == "low" || effort == "medium" || effort == "high" || effort == "xhigh") return effort;
    throw app_error_message("reasoning effort must be low, medium, high, or xhigh");
}

std::string validate_provider_base_url(std::string_view text) {
    auto parsed = parse_url(trim_unicode(text));
    if (!parsed.url) {
        if (parsed.failure == UrlFailure::OtherScheme) {
            throw app_error_message("Provider Base URL must be an absolute HTTP(S) URL");
        }
        throw AppError::message(fmt::format("invalid Provider Base URL: {}", url_failure_text(parsed.failure)));
    }
    auto& url = *parsed.url;
    if ((url.scheme != "https" && url.scheme != "http") || url.host.empty()) {
        throw app_error_message("Provider Base URL must be an absolute HTTP(S) URL");
    }
    if (!url.username.empty() || !url.password.empty() || url.query || url.fragment) {
        throw app_error_message("Provider Base URL cannot contain credentials, query, or fragment");
    }
    // Trailing slashes go; a path of slashes alone keeps the one that every http(s) path has.
    const auto path_end = url.path.find_last_not_of('/');
    url.path.resize(path_end == std::string::npos ? 1 : path_end + 1);
    auto href = url.href();
    href.erase(href.find_last_not_of('/') + 1);
    return href;
}

std::optional<std::filesystem::path> is_safe_relative_path(std::string_view text) {
    if (text.find('\\') != std::string_view::npos || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // A root, or a drive prefix such as "C:" or "C:a", would leave the directory the path is joined to.
    if (text.starts_with('/')) return std::nullopt;
    if (text.size() >= 2 && is_ascii_alpha(text[0]) && text[1] == ':') return std::nullopt;

    std::filesystem::path result;
    bool any = false;
    for (std::size_t start = 0;;) {
        const auto slash = text.find('/', start);
        const auto component = text.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (component == "..") return std::nullopt;
        if (!component.empty() && component != ".") {
            // A first plain name "C:" would read as a drive wherever the path is shown on Windows.
            if (!any && component.size() == 2 && is_ascii_alpha(component[0]) && component[1] == ':') {
                return std::nullopt;
            }
            result /= std::string(component);
            any = true;
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (!any) return std::nullopt;
    return result;
}

}  // namespace hl
