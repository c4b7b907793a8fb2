#pragma once
// The system's answers about paths: the final path of a file, the running executable and the user's
// home directory.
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
// The account's home directory from the password database; nothing when the account has no entry or
// it names none.
std::optional<std::filesystem::path> account_home_dir();
// HOME when it is set and not empty, else the account's home directory: never the working directory.
std::optional<std::filesystem::path> user_home_dir();
}  // namespace hl::platform
