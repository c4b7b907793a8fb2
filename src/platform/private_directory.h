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

// Creates `path` and every missing ancestor with mode 0700, whatever the umask; directories that
// already exist are left as they are. Io error (ENOTDIR for a file in the way) on failure.
void create_private_directories(const std::filesystem::path& path);

// Creates `path` and every missing ancestor with `mode`, through the platform's call table; directories
// that already exist are left as they are. The mode is given to mkdir, so the umask can only narrow it:
// a folder made 0755 is never writable by others, even under umask 000. Io error (ENOTDIR for a file
// in the way) on failure.
void create_directories_with_mode(const std::filesystem::path& path, unsigned mode);

// Creates `path` and every missing ancestor as any program would (0777 less the umask), through the
// platform's call table; directories that already exist are left as they are. The Io error naming the
// path (ENOTDIR for a file in the way) on failure.
void make_directories(const std::filesystem::path& path);

// Narrows an existing file or directory that others may read or write to the owner's rights alone
// (0600 for a file, 0700 for a directory); one that is already private is left as it is.
void keep_private(const std::filesystem::path& path);

}  // namespace hl
