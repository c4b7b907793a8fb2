/*
 * Wraps the POSIX file calls behind a table of function pointers. Each real entry first runs a
 * guard that can refuse a change to a protected Codex file with EPERM. The helpers below call
 * through that table (calls), so a test that swaps an entry sees every write, rename, sync and
 * removal they make. A few reads and stats go straight to the C library. FileDescriptor owns each
 * opened descriptor, so a thrown AppError still closes it.
 */
#include "platform/posix_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <type_traits>

#include "platform/pair_file_guard.h"
#include "util/app_error.h"

namespace hl::platform {

namespace {

// renameat2 is reached through syscall with both paths relative to the current folder, so a
// relative path behaves as it would with rename(2).
int system_rename_noreplace(const char* from, const char* to) {
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}

int system_rename_exchange(const char* from, const char* to) {
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE));
}

// Each entry's system call: the C library's function of its name, but for the two renameat2 flags.
namespace real {
using ::chmod, ::fchmod, ::fsync, ::link, ::mkdir, ::open, ::opendir, ::rename, ::rmdir, ::symlink, ::unlink, ::write;
inline constexpr auto rename_noreplace = system_rename_noreplace;
inline constexpr auto rename_exchange = system_rename_exchange;
}  // namespace real

// Which calls change the file a path names, for the guard of Codex's files: every other call is free.
bool guard_open(const char* path, int flags, mode_t) {
    // Only an open that could change the file is checked. For example, O_RDONLY alone sets none of
    // these bits and passes at once, while O_WRONLY or O_CREAT goes to the guard.
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) == 0 || pair_file_change_allowed("open", path);
}
// A rename changes both names, so the source and the target must each pass.
bool guard_rename(const char* from, const char* to) { return pair_file_change_allowed("rename", from) && pair_file_change_allowed("rename", to); }
bool guard_rename_noreplace(const char* from, const char* to) { return guard_rename(from, to); }
bool guard_rename_exchange(const char* from, const char* to) { return guard_rename(from, to); }
bool guard_unlink(const char* path) { return pair_file_change_allowed("unlink", path); }
// For link and symlink only the new name is a change; the existing file keeps its content.
bool guard_link(const char*, const char* to) { return pair_file_change_allowed("link", to); }
bool guard_symlink(const char*, const char* path) { return pair_file_change_allowed("symlink", path); }
bool guard_chmod(const char* path, mode_t) { return pair_file_change_allowed("chmod", path); }
// Calls on a descriptor or a directory are never guarded here; a writable descriptor to a
// protected file can only come from an open, which is guarded.
bool guard_write(int, const void*, size_t) { return true; }
bool guard_fsync(int) { return true; }
bool guard_mkdir(const char*, mode_t) { return true; }
bool guard_rmdir(const char*) { return true; }
bool guard_fchmod(int, mode_t) { return true; }
bool guard_opendir(const char*) { return true; }

// Sets EPERM and returns the failure value of the call's result type: nullptr for opendir's DIR*,
// and -1 for every other call.
template <typename Result>
Result refused() {
    errno = EPERM;
    if constexpr (std::is_pointer_v<Result>) return nullptr;
    else return -1;
}

// Each real_ function runs the guard of the same name, then the real call only if the guard allows
// it. For example, real_unlink runs guard_unlink, then either ::unlink or refused<int>().
#define HL_REAL_CALL(name, result, parameters, arguments) \
    result real_##name parameters { return guard_##name arguments ? real::name arguments : refused<result>(); }
HL_FILE_SYSTEM_CALLS(HL_REAL_CALL)
#undef HL_REAL_CALL

#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wmissing-field-initializers"
const FileSystemCalls kRealCalls = {
#define HL_REAL_ENTRY(name, result, parameters, arguments) .name = real_##name,
    HL_FILE_SYSTEM_CALLS(HL_REAL_ENTRY)
#undef HL_REAL_ENTRY
};
#pragma GCC diagnostic pop

// The live table starts as a copy of the real one; a test changes entries here, and
// real_file_system_calls still gives the originals.
FileSystemCalls calls = kRealCalls;

}  // namespace

FileSystemCalls& file_system_calls() { return calls; }
const FileSystemCalls& real_file_system_calls() { return kRealCalls; }

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        // The descriptor held before is closed before the other's is taken; the self-assignment
        // check keeps it from being closed under itself.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileDescriptor::close() {
    int fd = release();
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw AppError::io(errno);
}

FileDescriptor create_or_truncate_file(const fs::path& path, mode_t mode) {
    FileDescriptor fd(calls.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0) throw AppError::io(errno);
    return fd;
}

FileDescriptor create_new_file(const fs::path& path, mode_t mode) {
    // mode & 0600 caps the bits at creation, and fchmod then sets them exactly. For example, 0644
    // opens as 0600 (less the umask) and then becomes 0644.
    FileDescriptor fd(calls.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0600));
    if (fd.get() < 0) throw AppError::io(errno);
    // Opened with at most 0600 so the content is never readable by others before the mode is set.
    if (calls.fchmod(fd.get(), mode) != 0) {
        int error = errno;
        // The descriptor is closed and the half-made file unlinked before throwing, and the saved
        // errno of fchmod is reported rather than theirs.
        fd = FileDescriptor();
        calls.unlink(path.c_str());
        throw AppError::io(error);
    }
    return fd;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = calls.write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw AppError::io(errno);
        }
        if (written == 0) throw AppError::io_text("failed to write whole buffer");
        // A partial write moves the view past what was taken: of 10 bytes with 4 written, 6 go to
        // the next round.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void sync_file(int fd) {
    if (calls.fsync(fd) != 0) throw AppError::io(errno);
}

std::optional<mode_t> existing_file_mode(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return info.st_mode & 0777;
}

fs::path resolve_link_target(const fs::path& path) {
    fs::path current = path;
    // The kernel's own limit on links followed in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::error_code error;
        fs::path next = fs::read_symlink(current, error);
        if (error) throw AppError::io(error.value());
        // A relative link text is taken from the link's own folder, unnormalized: a/b pointing to
        // ../c becomes a/../c.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    throw AppError::io(ELOOP);
}

void replace_file(const fs::path& source, const fs::path& target) {
    // The rename comes first, so a failed flush still leaves the new content in place, which is
    // what the kReplacedNotFlushed cause tells the caller.
    rename_file(source, target);
    fs::path directory = target.parent_path();
    try {
        sync_directory(directory.empty() ? fs::path(".") : directory);
    } catch (AppError& failure) {
        throw std::move(failure).with_cause(std::string(kReplacedNotFlushed));
    }
}

void rename_file(const fs::path& source, const fs::path& target) {
    if (calls.rename(source.c_str(), target.c_str()) != 0) throw AppError::io(errno);
}

std::error_code exchange_files(const fs::path& first, const fs::path& second) {
    if (calls.rename_exchange(first.c_str(), second.c_str()) != 0) return {errno, std::system_category()};
    return {};
}

bool exchange_unsupported(std::error_code error) {
    return error == std::errc::invalid_argument || error == std::errc::function_not_supported;
}

std::error_code rename_unless_present(const fs::path& source, const fs::path& target) {
    if (calls.rename_noreplace(source.c_str(), target.c_str()) != 0) return {errno, std::system_category()};
    return {};
}

std::error_code link_file(const fs::path& existing, const fs::path& name) {
    if (calls.link(existing.c_str(), name.c_str()) != 0) return {errno, std::system_category()};
    return {};
}

void sync_directory(const fs::path& directory) {
    // Opening with O_DIRECTORY makes a path that is not a folder fail at the open rather than at
    // the fsync.
    FileDescriptor dir(calls.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (dir.get() < 0) throw AppError::io(errno);
    // Some file systems can't flush a directory; the change itself has happened then.
    if (calls.fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP) throw AppError::io(errno);
}

void sync_file_system(const fs::path& path) {
    FileDescriptor file(calls.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (file.get() < 0) throw AppError::io(errno);
    // syncfs goes straight to the C library, not through the table, so a swapped table entry
    // cannot make it fail.
    if (::syncfs(file.get()) != 0) throw AppError::io(errno);
}

void check_replaceable_file(const fs::path& path) {
    struct stat file {};
    // lstat is used so that a link at the path counts as not a regular file instead of being
    // followed.
    check_os(::lstat(path.c_str(), &file) == 0);
    if (!S_ISREG(file.st_mode)) throw AppError::io_text("not a regular file");
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // A rename into the folder needs write and search rights on it; access checks them with the
    // process's real ids.
    check_os(::access(parent.c_str(), W_OK | X_OK) == 0);
    struct stat folder {};
    check_os(::stat(parent.c_str(), &folder) == 0);
    const uid_t user = ::geteuid();
    // In a sticky folder only root, the folder's owner or the file's owner may replace the file.
    // For example, a sticky folder of another user holding a third user's file gives EPERM.
    if ((folder.st_mode & S_ISVTX) != 0 && user != 0 && folder.st_uid != user && file.st_uid != user)
        throw AppError::io(EPERM);
}

std::error_code remove_file(const fs::path& path) {
    if (calls.unlink(path.c_str()) != 0) return {errno, std::system_category()};
    return {};
}

std::error_code remove_empty_directory(const fs::path& path) {
    if (calls.rmdir(path.c_str()) != 0) return {errno, std::system_category()};
    return {};
}

namespace {

void read_blocks(int fd, const std::function<void(std::string_view)>& block) {
    // The 64 KiB buffer lives on the stack for each call, so each block handed to the callback is
    // valid only during that call.
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw AppError::io(errno);
        }
        if (count == 0) break;
        block(std::string_view(buffer, static_cast<std::size_t>(count)));
    }
}

[[noreturn]] void refuse_read(const fs::path& path, std::string_view why) {
    throw AppError::io_text("cannot read " + path.string() + ": " + std::string(why));
}

// The limit is shown in whole MiB by shifting: 256 << 20 shows as 256, and a limit under 1 MiB
// shows as 0.
std::string too_large(std::size_t limit) { return "it is larger than " + std::to_string(limit >> 20) + " MiB"; }

// Opened without waiting (a FIFO would block until a writer came), then kept only when it is a regular
// file: a FIFO or a device never ends, a directory has no content.
FileDescriptor open_regular_for_reading(const fs::path& path, bool missing_ok, struct stat& info) {
    FileDescriptor fd(calls.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (fd.get() < 0) {
        // With missing_ok, a missing file returns the invalid descriptor, which the caller reads
        // as no file.
        if (missing_ok && errno == ENOENT) return fd;
        throw AppError::io(errno);
    }
    if (::fstat(fd.get(), &info) != 0) throw AppError::io(errno);
    if (!S_ISREG(info.st_mode)) refuse_read(path, S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file");
    // Back to blocking reads: O_NONBLOCK means nothing for a regular file, but is not kept on purpose.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) static_cast<void>(::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK));
    return fd;
}

}  // namespace

std::optional<std::string> read_whole_file(const fs::path& path, bool missing_ok, std::size_t limit) {
    struct stat info {};
    FileDescriptor fd = open_regular_for_reading(path, missing_ok, info);
    if (fd.get() < 0) return std::nullopt;
    // A size already over the limit is refused before any read; for example, a 300 MiB file
    // against the 256 MiB default fails here.
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit) refuse_read(path, too_large(limit));
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    // The size may grow while the file is read; the limit holds for what is read, too.
    read_blocks(fd.get(), [&](std::string_view bytes) {
        if (content.size() + bytes.size() > limit) refuse_read(path, too_large(limit));
        content.append(bytes);
    });
    return content;
}

void read_file_blocks(const fs::path& path, const std::function<void(std::string_view)>& block) {
    struct stat info {};
    // missing_ok is false here, so a missing file is an Io error rather than an empty read.
    FileDescriptor fd = open_regular_for_reading(path, false, info);
    read_blocks(fd.get(), block);
}

}  // namespace hl::platform
