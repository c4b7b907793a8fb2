#pragma once
// The system's answers about paths: the final path of a file and the running executable.
#include <filesystem>
#include <optional>

namespace hl::platform {
// The absolute path with every link and "."/".." resolved (realpath(3)); nothing when it can't be had.
std::optional<std::filesystem::path> final_path(const std::filesystem::path& path);
// The directory holding the running executable (/proc/self/exe); nothing when it can't be had.
std::optional<std::filesystem::path> executable_dir();
// The running executable's path (/proc/self/exe); Io error when it can't be read.
std::filesystem::path running_executable();
}  // namespace hl::platform
