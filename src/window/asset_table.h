#pragma once
// The page's assets as the executable carries them: one brotli stream per file, keyed by absolute path.
// The table itself is generated at build time from the built page.

#include <cstddef>
#include <span>
#include <string_view>

namespace hl {

struct EmbeddedAsset {
    std::string_view path;  // "/index.html", "/assets/index-<hash>.js", ...
    const unsigned char* stored;
    std::size_t stored_size;
};

std::span<const EmbeddedAsset> embedded_assets();
// Exact match on the path; nullptr when the page has no such file.
const EmbeddedAsset* find_embedded_asset(std::string_view path);

}  // namespace hl
