#pragma once
// Where a file the page saves (a provider export) lands: the user's download folder, under the name
// the page suggested, never over an existing file.

#include <filesystem>
#include <string_view>

namespace hl {

// `suggested` comes from the page: only its last path component is used, and a name that is empty or
// only dots becomes "download". An existing file gets " (1)", " (2)", ... before its extension.
std::filesystem::path unique_download_path(const std::filesystem::path& folder, std::string_view suggested);

}  // namespace hl
