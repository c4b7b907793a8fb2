/*
 * Lists one directory by opening it through the platform call table and reading it with readdir,
 * turning each entry's d_type into an EntryType and falling back to lstat only when the system
 * reports the type as unknown. One template walk, read_entries, serves every listing. The strict
 * flag decides whether a failure to open, read or type an entry throws an Io error naming the path
 * or is passed over. missing_is_empty lets a strict listing treat ENOENT as no entries. The
 * callers differ only in what they keep per entry: a joined path or the bare name.
 */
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

// Some file systems report DT_UNKNOWN for every entry; only then is the entry examined with lstat,
// whose failure gives nothing and leaves errno for the caller's message.
std::optional<EntryType> type_of(const fs::path& directory, std::string_view name, unsigned char d_type) {
    switch (d_type) {
        case DT_DIR: return EntryType::Directory;
        case DT_REG: return EntryType::File;
        case DT_LNK: return EntryType::Link;
        case DT_UNKNOWN: return entry_type(directory / name);
        // Sockets, fifos, devices and any type not named above all fall to Other.
        default: return EntryType::Other;
    }
}

[[noreturn]] void fail_naming(const fs::path& path, int error) { throw with_file_named(path, AppError::io(error)); }

// Hands `take` each entry's name and type. "." and ".." are left out.
template <class Take>
void read_entries(const fs::path& directory, bool strict, bool missing_is_empty, Take take) {
    // The unique_ptr closes the directory on every way out, the throws below included.
    std::unique_ptr<DIR, DirCloser> dir(file_system_calls().opendir(directory.c_str()));
    if (!dir) {
        // A strict listing with missing_is_empty returns no entries for ENOENT and throws for any
        // other failure; a lenient listing returns no entries whatever the failure.
        if (strict && !(missing_is_empty && errno == ENOENT)) fail_naming(directory, errno);
        return;
    }
    for (;;) {
        // readdir returns null both at the end and on failure; only errno, cleared before each
        // call, tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0 && strict) fail_naming(directory, errno);
            break;
        }
        // The view points into readdir's own buffer, valid only until the next readdir, so `take`
        // must copy the name it is given.
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (const std::optional<EntryType> type = type_of(directory, name, entry->d_type))
            take(name, *type);
        else if (strict)
            fail_naming(directory / name, errno);
    }
}

std::vector<DirectoryEntry> listing(const fs::path& directory, bool strict, bool missing_is_empty = false) {
    std::vector<DirectoryEntry> entries;
    read_entries(directory, strict, missing_is_empty,
                 [&](std::string_view name, EntryType type) { entries.push_back({directory / name, type}); });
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

std::vector<NamedEntry> list_directory_names(const fs::path& directory, bool strict) {
    std::vector<NamedEntry> entries;
    read_entries(directory, strict, false,
                 [&](std::string_view name, EntryType type) { entries.push_back({std::string(name), type}); });
    return entries;
}

}  // namespace hl::platform
