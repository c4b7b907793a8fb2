#pragma once
// Files in tests: whole files written and read as bytes, a tree's files as one text, the sealed backups in a directory, and the
// runtime settings of a Codex home as the settings view stores them.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/json_files.h"
#include "util/json.h"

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

// Every file below `root` with its content, in path order.
inline std::string tree_text(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    std::string text;
    for (const std::filesystem::path& file : files) text += file.lexically_relative(root).string() + "=" + read_file(file) + ";";
    return text;
}

// The sealed backups (directories with a record) in `backups_dir`; 0 when it doesn't exist.
inline std::size_t count_backups(const std::filesystem::path& backups_dir) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(backups_dir, error))
        if (std::filesystem::exists(entry.path() / "metadata.json")) ++count;
    return count;
}

// state.json holding `entry` as the runtime settings of `codex_home`.
inline void write_runtime_settings(const std::filesystem::path& state_path, const std::filesystem::path& codex_home,
                                   const Json& entry) {
    write_json_atomic(state_path, Json{{"runtimeSettings", {{codex_home.string(), entry}}}});
}

}  // namespace hl::test
