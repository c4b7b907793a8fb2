#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace hl {
// SHA-256 as 64 lowercase hexadecimal characters.
std::string sha256_hex(std::string_view bytes);
// Io error when the file can't be read.
std::string sha256_file_hex(const std::filesystem::path& path);
}  // namespace hl
