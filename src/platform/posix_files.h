#pragma once
// The file-system calls the rest of the program needs, on POSIX. Failures are AppError::io(errno).

#include <dirent.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace hl::platform {

namespace fs = std::filesystem;

// The system calls of the file layer, in one table so that a test can make one of them fail, or end
// the process, at a chosen moment; the program itself never changes it. Every write of a file the
// program keeps goes through these entries, and so does every directory listing.
//
// The one list of them: X(name, result, (parameters), (arguments)). The table's members, the real table,
// the fault tests' table and the calls' names are all made from it, so none can lack an entry.
// rename_noreplace is rename(2) that fails with EEXIST rather than replace what is at `to` (renameat2,
// RENAME_NOREPLACE); rename_exchange swaps the files of its two names at once (RENAME_EXCHANGE).
#define HL_FILE_SYSTEM_CALLS(X)                                                           \
    X(open, int, (const char* path, int flags, mode_t mode), (path, flags, mode))         \
    X(write, ssize_t, (int fd, const void* data, size_t size), (fd, data, size))          \
    X(fsync, int, (int fd), (fd))                                                         \
    X(rename, int, (const char* from, const char* to), (from, to))                        \
    X(rename_noreplace, int, (const char* from, const char* to), (from, to))              \
    X(rename_exchange, int, (const char* from, const char* to), (from, to))               \
    X(unlink, int, (const char* path), (path))                                            \
    X(link, int, (const char* from, const char* to), (from, to))                          \
    X(mkdir, int, (const char* path, mode_t mode), (path, mode))                          \
    X(rmdir, int, (const char* path), (path))                                             \
    X(symlink, int, (const char* target, const char* path), (target, path))               \
    X(chmod, int, (const char* path, mode_t mode), (path, mode))                          \
    X(fchmod, int, (int fd, mode_t mode), (fd, mode))                                     \
    X(opendir, DIR*, (const char* path), (path))

struct FileSystemCalls {
#define HL_FILE_SYSTEM_CALL_MEMBER(name, result, parameters, arguments) result(*name) parameters;
    HL_FILE_SYSTEM_CALLS(HL_FILE_SYSTEM_CALL_MEMBER)
#undef HL_FILE_SYSTEM_CALL_MEMBER
};

// The names of the table's calls, in its order.
inline constexpr std::string_view kFileSystemCallNames[] = {
#define HL_FILE_SYSTEM_CALL_NAME(name, result, parameters, arguments) #name,
    HL_FILE_SYSTEM_CALLS(HL_FILE_SYSTEM_CALL_NAME)
#undef HL_FILE_SYSTEM_CALL_NAME
};

// The table in use; its entries start as the real calls.
FileSystemCalls& file_system_calls();
// The real calls, for a test that puts the table back.
const FileSystemCalls& real_file_system_calls();

// An owned descriptor, closed when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const noexcept { return fd_; }
    int release() noexcept;
    // Closes now and reports a failure of close(2).
    void close();

private:
    int fd_;
};

// Creates a new file for writing; fails when the name exists. The permission bits are exactly `mode`,
// whatever the umask.
FileDescriptor create_new_file(const fs::path& path, mode_t mode);

// Creates the file for writing, or empties the regular file already there; a link at the path is
// refused (ELOOP), never followed. New files get `mode` less the umask.
FileDescriptor create_or_truncate_file(const fs::path& path, mode_t mode);

// Writes every byte, going on after partial and interrupted writes; a write that takes nothing is
// "failed to write whole buffer".
void write_all(int fd, std::string_view bytes);

// Data and metadata of the open file onto the disk.
void sync_file(int fd);

// Permission bits of an existing file, or nothing when there is none (or it can't be examined).
std::optional<mode_t> existing_file_mode(const fs::path& path);

// The file a path finally names: a symbolic link (or a chain of them) is followed to its target, which
// need not exist yet; any other path is given back unchanged. A loop of links is ELOOP.
fs::path resolve_link_target(const fs::path& path);

// rename(2), then the directory holding `target` is flushed so the new name survives a crash.
void replace_file(const fs::path& source, const fs::path& target);
// The cause of a replace_file failure that came after the rename: only the flush of the folder failed,
// and the new content is in place.
inline constexpr std::string_view kReplacedNotFlushed = "replaced, not flushed";

// rename(2) alone, for callers that flush the directories once after many renames.
void rename_file(const fs::path& source, const fs::path& target);

// The files of the two names swapped at once (renameat2, RENAME_EXCHANGE): both must exist. The errno
// otherwise; EINVAL (or ENOSYS) where the file system (or kernel) can't swap.
[[nodiscard]] std::error_code exchange_files(const fs::path& first, const fs::path& second);
// Whether exchange_files failed only because the file system can't swap names.
bool exchange_unsupported(std::error_code error);

// rename(2) that never replaces: EEXIST, and nothing moved, where `target` names something.
[[nodiscard]] std::error_code rename_unless_present(const fs::path& source, const fs::path& target);

// link(2): a second name for the file `existing` names; EEXIST where `name` is taken.
[[nodiscard]] std::error_code link_file(const fs::path& existing, const fs::path& name);

// Flushes a directory so names renamed into it (or removed from it) survive a crash (a no-op where the
// file system can't).
void sync_directory(const fs::path& directory);

// Flushes everything written to the file system that holds `path` (syncfs(2)): one wait for many
// files, where an fsync of each would wait once per file.
void sync_file_system(const fs::path& path);

// Fails unless a new file can be renamed over `path`: a regular file (not a link) in a directory this
// process may write and search, whose sticky bit does not keep it out. The Io error of the first check
// that fails; "not a regular file" for anything else at the path.
void check_replaceable_file(const fs::path& path);

// unlink(2) of one file.
[[nodiscard]] std::error_code remove_file(const fs::path& path);

// rmdir(2): only an empty directory goes.
[[nodiscard]] std::error_code remove_empty_directory(const fs::path& path);

// The largest file read whole.
constexpr std::size_t kMaxWholeFileBytes = std::size_t{256} << 20;

// The whole content; `missing_ok` turns "no such file" into nothing. Only a regular file is read: a
// FIFO, a device or a directory is refused at once, without waiting, with an error naming the path,
// and so is a file larger than `limit`.
std::optional<std::string> read_whole_file(const fs::path& path, bool missing_ok,
                                           std::size_t limit = kMaxWholeFileBytes);

// The content in blocks of at most 64 KiB, for readers that need not hold the whole file; only a
// regular file is read, as above.
void read_file_blocks(const fs::path& path, const std::function<void(std::string_view)>& block);

}  // namespace hl::platform
