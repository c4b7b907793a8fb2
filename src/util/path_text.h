#pragma once
#include <filesystem>
#include <string>

namespace hl {
// A path as the text that results and records carry; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);
}  // namespace hl
