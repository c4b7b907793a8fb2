#include "platform/directory_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "platform/files.h"
#include "platform/posix_files.h"
#include "util/app_error.h"

namespace hl::platform {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

std::optional<EntryType> type_of(const fs::path& path, unsigned char d_type) {
    switch (d_type) {
        case DT_DIR: return EntryType::Directory;
        case DT_REG: return EntryType::File;
        case DT_LNK: return EntryType::Link;
        case DT_UNKNOWN: return entry_type(path);
        default: return EntryType::Other;
    }
}

[[noreturn]] void fail_naming(const fs::path& path, int error) { throw with_file_named(path, AppError::io(error)); }

std::vector<DirectoryEntry> listing(const fs::path& directory, bool strict, bool missing_is_empty = false) {
    std::vector<DirectoryEntry> entries;
    std::unique_ptr<DIR, DirCloser> dir(file_system_calls().opendir(directory.c_str()));
    if (!dir) {
        if (strict && !(missing_is_empty && errno == ENOENT)) fail_naming(directory, errno);
        return entries;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0 && strict) fail_naming(directory, errno);
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        fs::path path = directory / name;
        if (const std::optional<EntryType> type = type_of(path, entry->d_type))
            entries.push_back({std::move(path), *type});
        else if (strict)
            fail_naming(path, errno);
    }
    return entries;
}

}  // namespace

std::optional<EntryType> entry_type(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return EntryType::Directory;
    if (S_ISREG(info.st_mode)) return EntryType::File;
    if (S_ISLNK(info.st_mode)) return EntryType::Link;
    return EntryType::Other;
}

std::vector<DirectoryEntry> list_directory(const fs::path& directory) { return listing(directory, true); }

std::vector<DirectoryEntry> list_directory_unless_missing(const fs::path& directory) {
    return listing(directory, true, true);
}

std::vector<DirectoryEntry> list_directory_if_readable(const fs::path& directory) { return listing(directory, false); }

}  // namespace hl::platform
