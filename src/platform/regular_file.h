#pragma once
// Reading files whose paths come from outside (another program's records): only regular files are
// opened, and opening never waits on a FIFO or a device.

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/posix_files.h"

namespace hl::platform {

// What tells one version of a file from another: a replaced, appended or rewritten file differs.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modified_ns = 0;
    mode_t mode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The open descriptor and what it named when opened; nothing when the path is missing or is not a
// regular file (links followed). Other failures to open are Io errors.
struct OpenedFile {
    FileDescriptor fd;
    FileIdentity identity;
};
std::optional<OpenedFile> open_regular_file(const fs::path& path);

// The identity of what the path names now (links followed); nothing when it can't be examined.
std::optional<FileIdentity> identity_at(const fs::path& path);

// Reads up to `size` bytes at the current position; 0 at the end. Io error on failure.
std::size_t read_some(const FileDescriptor& file, char* buffer, std::size_t size);

// The bytes of the file at `path` (links followed) when it holds at most `limit` of them; nothing when
// it holds more, before or while it is read. Only a regular file is opened, so a FIFO or a device never
// holds the caller up: a directory is the Io error of reading one, anything else "not a regular file".
// Other failures to examine, open or read it are Io errors.
std::optional<std::string> read_regular_file_within(const fs::path& path, std::size_t limit);

// Sets the permission bits of an open file.
void set_mode(const FileDescriptor& file, mode_t mode);

}  // namespace hl::platform
