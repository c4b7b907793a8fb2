/*
 * Takes and probes flock(2) locks on files opened through the platform call table, and opens the
 * files and directories to be locked. Each flock loop retries on EINTR, takes EWOULDBLOCK as a
 * lock held elsewhere and turns any other failure into an Io error. try_lock_file_exclusive opens
 * before it creates, so an existing file is never recreated, and it reports whether it made the
 * file.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "util/app_error.h"

namespace hl::platform {

bool try_lock_exclusive(const FileDescriptor& file) {
    for (;;) {
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        throw AppError::io(errno);
    }
}

bool is_lock_held_elsewhere(const fs::path& path) {
    FileDescriptor fd(file_system_calls().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (fd.get() < 0) {
        if (errno == ENOENT) return false;
        throw AppError::io(errno);
    }
    for (;;) {
        if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) return false;  // closing the descriptor lets it go
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return true;
        throw AppError::io(errno);
    }
}

std::optional<HeldFileLock> try_lock_file_exclusive(const fs::path& path) {
    // A file that appears between the failed open and the exclusive create is opened on the next try.
    for (int attempt = 0; attempt < 3; ++attempt) {
        HeldFileLock lock;
        // O_NOFOLLOW makes a link at the path fail with ELOOP, which is thrown, not retried.
        lock.file = FileDescriptor(file_system_calls().open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0));
        if (lock.file.get() < 0) {
            if (errno != ENOENT) throw AppError::io(errno);
            lock.file = FileDescriptor(
                file_system_calls().open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
            if (lock.file.get() < 0) {
                // EEXIST means another process created the file after the open failed; the next
                // attempt opens it instead.
                if (errno == EEXIST) continue;
                throw AppError::io(errno);
            }
            lock.created = true;
        }
        // A file created here and locked by another at once is that other's now: it stays.
        if (!try_lock_exclusive(lock.file)) return std::nullopt;
        return lock;
    }
    // Three such races in a row give up with EAGAIN.
    throw AppError::io(EAGAIN);
}

FileDescriptor open_or_create_read_write(const fs::path& path) {
    FileDescriptor fd(file_system_calls().open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (fd.get() < 0) throw AppError::io(errno);
    return fd;
}

FileDescriptor open_directory(const fs::path& path) {
    FileDescriptor fd(file_system_calls().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (fd.get() < 0) throw AppError::io(errno);
    return fd;
}

void replace_content(const FileDescriptor& file, std::string_view bytes) {
    // ftruncate leaves the file offset where it was, so the lseek back to zero is needed for the
    // write to start at the beginning with no hole or old tail.
    check_os(::ftruncate(file.get(), 0) == 0);
    check_os(::lseek(file.get(), 0, SEEK_SET) == 0);
    write_all(file.get(), bytes);
}

}  // namespace hl::platform
