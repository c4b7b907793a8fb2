#pragma once
// What the page's own scheme answers for a path: the embedded asset, decompressed, with its content type
// and the content security policy; 404 for anything the page does not have. Shared by the window and by
// the test host, so the browser tests see exactly the bytes and headers the window serves.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hl {

// Only the page's own files, no inline or foreign script, images also from data: URLs, inline styles.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self'";

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The answer for a path or host the page does not have.
AssetResponse asset_not_found();

// `path` is the URL path ("/", "/index.html", "/assets/..."); "/" is the page itself.
AssetResponse serve_asset(std::string_view path);

// The content type for an asset path by its extension.
std::string_view asset_content_type(std::string_view path);

}  // namespace hl
