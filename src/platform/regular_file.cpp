/*
 * Opens and reads a file only when it is regular, checking the type by stat before the open and by
 * fstat after it, so a path swapped between the two is caught. open_regular_file pairs the
 * descriptor with the identity of the file actually opened, and read_regular_file_within builds on
 * it with a size limit checked both before and during the read.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "util/app_error.h"

namespace hl::platform {
namespace {

// Folds the modification time into nanoseconds and keeps only the permission, setuid, setgid and
// sticky bits, so two identities are equal only when device, inode, size, time and mode all match.
FileIdentity identity_of(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size,
            static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL + info.st_mtim.tv_nsec,
            static_cast<mode_t>(info.st_mode & 07777)};
}

}  // namespace

std::optional<OpenedFile> open_regular_file(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // O_NONBLOCK: the path may have been swapped for a FIFO since the stat, and opening one would wait
    // for a writer. It has no effect on reading a regular file.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw AppError::io(errno);
    }
    if (::fstat(fd.get(), &info) != 0) throw AppError::io(errno);
    // This fstat describes the file the descriptor holds, not whatever the path names by now.
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    return OpenedFile{std::move(fd), identity_of(info)};
}

std::optional<FileIdentity> identity_at(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return identity_of(info);
}

std::size_t read_some(const FileDescriptor& file, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw AppError::io(errno);
    }
}

std::optional<std::string> read_regular_file_within(const fs::path& path, std::size_t limit) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw AppError::io(errno);
    if (S_ISDIR(info.st_mode)) throw AppError::io(EISDIR);
    if (!S_ISREG(info.st_mode)) throw AppError::io_text("not a regular file");
    // The stat size is only a first check; a file that grows after it is caught in the loop below.
    if (static_cast<std::uintmax_t>(info.st_size) > limit) return std::nullopt;
    std::optional<OpenedFile> opened = open_regular_file(path);
    if (!opened) throw AppError::io_text("not a regular file");  // replaced since the stat
    constexpr std::size_t kChunk = 64 * 1024;
    std::string bytes;
    for (;;) {
        const std::size_t start = bytes.size();
        // Grows by 64 KiB per read and trims back to what arrived. With a limit of 100 and a
        // 100-byte file, the first read returns 100, which is not over the limit, and the next
        // read returns 0, which ends the loop.
        bytes.resize(start + kChunk);
        const std::size_t got = read_some(opened->fd, bytes.data() + start, kChunk);
        bytes.resize(start + got);
        if (got == 0) return bytes;
        if (bytes.size() > limit) return std::nullopt;  // it grew since the stat
    }
}

void set_mode(const FileDescriptor& file, mode_t mode) { check_os(file_system_calls().fchmod(file.get(), mode) == 0); }

}  // namespace hl::platform
