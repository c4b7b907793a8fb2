#pragma once
// Advisory whole-file locks between processes.

#include <optional>

#include "platform/posix_files.h"

namespace hl::platform {

// Takes an exclusive lock on the open file without waiting (flock(2)). False when another open file
// description holds a lock on it; any other failure is an Io error. The lock ends when the descriptor
// is closed.
[[nodiscard]] bool try_lock_exclusive(const FileDescriptor& file);

// Whether another open file description holds a flock(2) lock on the existing file at `path`: asked
// with a shared lock that is let go at once. A missing file is held by nobody.
[[nodiscard]] bool is_lock_held_elsewhere(const fs::path& path);

// An exclusive flock(2) on the file at `path`, taken without waiting and without creating a missing
// file behind another program's back: an existing file is opened as it is; a missing one is created
// anew (mode 0644) and `created` says so, for the holder to remove before it lets go. Nothing when
// another open file description holds a lock on it; a link is refused (ELOOP). The parent directory is not created.
struct HeldFileLock {
    FileDescriptor file;
    bool created = false;
};
std::optional<HeldFileLock> try_lock_file_exclusive(const fs::path& path);

// Opens (creating when missing, mode 0644) a file for reading and writing; Io error on failure. The
// parent directory is not created.
FileDescriptor open_or_create_read_write(const fs::path& path);

// Opens a directory for reading, to lock it; Io error on failure.
FileDescriptor open_directory(const fs::path& path);

// Empties the open file and writes `bytes` as its whole content.
void replace_content(const FileDescriptor& file, std::string_view bytes);

}  // namespace hl::platform
