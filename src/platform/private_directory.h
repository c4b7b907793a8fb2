#pragma once
// Directories that hold copies of the user's configuration and sessions are readable by the user alone.

#include <filesystem>

namespace hl {

// Creates exactly one directory with mode 0700 (no parents); Io error when it exists or can't be made.
void create_private_directory(const std::filesystem::path& path);

}  // namespace hl
