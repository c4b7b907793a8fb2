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
// and a document that is no template (an HTML page, a JSON or XML error body: what a host answers
// with 200 when it fails or asks to sign in), which would become Codex's instructions; leading
// byte-order marks are removed. A ZIP entry is inflated only up to the text limit.
std::string validate_remote_template(std::string_view bytes, std::string_view file_name);

// Refuses a reply whose Content-Type names a kind of document no template is (HTML, JSON, XML).
void refuse_foreign_content_type(std::string_view content_type);

}  // namespace hl
