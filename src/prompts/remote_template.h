#pragma once
// Checks of a built-in template's remote source: which URLs may be fetched, and what a downloaded
// body must be to replace the built-in text.

#include <string>
#include <string_view>

namespace hl {

// The largest download body of one template.
inline constexpr std::size_t kTemplateDownloadLimit = 2'097'152;

// An absolute https URL on `template_host` without credentials, query or fragment (any port).
bool is_allowed_template_url(std::string_view url, std::string_view template_host);

// The template text of a download: the body itself, or the one entry of a ZIP body (it begins with
// "PK") whose last name component is `file_name`. Refuses empty, oversized, non-UTF-8 and blank texts,
// and an HTML page (a host's error or sign-in page answered with 200), which would become Codex's
// instructions; leading byte-order marks are removed. A ZIP entry is inflated only up to the text limit.
std::string validate_remote_template(std::string_view bytes, std::string_view file_name);

// Whether a reply's Content-Type names an HTML page, which no template is.
bool is_html_content_type(std::string_view content_type);

// The refusal of a reply that is an HTML page.
inline constexpr std::string_view kHtmlTemplateError =
    "remote prompt is an HTML page, not a template's Markdown text";

}  // namespace hl
