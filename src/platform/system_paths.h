#pragma once
// The system's answers about paths: the final path of a file and the running executable.
#include <filesystem>
#include <optional>

namespace hl::platform {
// The absolute path with every link and "."/".." resolved (realpath(3)); nothing when it can't be had.
std::optional<std::filesystem::path> final_path(const std::filesystem::path& path);
// The final path of the longest leading part of `path` that exists, with the rest appended, then
// without "."/".." (as std::filesystem::weakly_canonical); nothing when a part can't be examined.
std::optional<std::filesystem::path> weakly_final_path(const std::filesystem::path& path);
// `path` against the current directory when it is relative; Io error when that can't be had.
std::filesystem::path absolute_path(const std::filesystem::path& path);
// The directory holding the running executable (/proc/self/exe); nothing when it can't be had.
std::optional<std::filesystem::path> executable_dir();
// The running executable's path (/proc/self/exe); Io error when it can't be read.
std::filesystem::path running_executable();
}  // namespace hl::platform
