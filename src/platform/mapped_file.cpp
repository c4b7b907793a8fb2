/*
 * Maps a regular file read-only and private, and unmaps it when the object dies. The descriptor
 * closes at the end of the constructor, because a mapping stays valid after its descriptor is
 * closed.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/posix_files.h"
#include "util/app_error.h"

namespace hl::platform {

MappedFile::MappedFile(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw AppError::io(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw AppError::io(errno);
    // Only a regular file has a size worth mapping: a directory gives EISDIR, and any other kind
    // gives EINVAL.
    if (!S_ISREG(info.st_mode)) throw AppError::io(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    size_ = static_cast<std::size_t>(info.st_size);
    if (size_ == 0) return;  // mmap refuses a length of 0
    void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data == MAP_FAILED) throw AppError::io(errno);
    data_ = data;
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(data_, size_);
}

}  // namespace hl::platform
