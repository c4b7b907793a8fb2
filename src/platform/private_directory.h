#pragma once
// Directories that hold copies of the user's configuration and sessions are readable by the user alone.

#include <filesystem>
#include <string_view>

namespace hl {

// Creates exactly one directory with mode 0700 (no parents); Io error when it exists or can't be made.
void create_private_directory(const std::filesystem::path& path);

// Creates a new directory in `parent` named `prefix` followed by six random ASCII letters and digits,
// with mode 0700, and returns its path. A name that is taken is drawn again; other failures are the Io
// error.
std::filesystem::path create_unique_directory(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace hl
