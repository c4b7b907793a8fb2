#pragma once
// Writing and reading whole files in tests, bytes as they are.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace hl::test {

// Creates the parent directories first.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// "" for a file that can't be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace hl::test
