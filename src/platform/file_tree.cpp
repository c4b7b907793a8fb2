#include "platform/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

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

// The entries of one directory. Leniently, an unreadable directory has none and an entry whose type
// can't be read is left out; strictly, both are errors.
std::vector<std::pair<fs::path, EntryType>> list_directory(const fs::path& directory, bool strict) {
    std::vector<std::pair<fs::path, EntryType>> entries;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
    if (!dir) {
        if (strict) throw AppError::io(errno);
        return entries;
    }
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0 && strict) throw AppError::io(errno);
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        fs::path path = directory / name;
        if (auto type = type_of(path, entry->d_type))
            entries.emplace_back(std::move(path), *type);
        else if (strict)
            throw AppError::io(errno);
    }
    return entries;
}

void walk(const fs::path& root, bool strict, const std::function<void(const fs::path&, EntryType)>& visit) {
    // An explicit stack rather than recursion: trees may be deep.
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        fs::path directory = std::move(pending.back());
        pending.pop_back();
        auto entries = list_directory(directory, strict);
        // Reversed onto the stack so sub-directories are walked in listing order.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->second == EntryType::Directory) pending.push_back(it->first);
        for (const auto& [path, type] : entries) visit(path, type);
    }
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

void walk_tree(const fs::path& root, const std::function<void(const fs::path&, EntryType)>& visit) {
    walk(root, false, visit);
}

std::error_code rename_no_replace(const fs::path& source, const fs::path& target) {
    if (::syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    return std::error_code(errno, std::generic_category());
}

void copy_directory_tree(const fs::path& source, const fs::path& target, bool keep_links) {
    if (target.has_parent_path()) {
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        if (error) throw AppError::io(error.value());
    }
    FileSystemCalls& calls = file_system_calls();
    if (calls.mkdir(target.c_str(), 0755) != 0) throw AppError::io(errno);
    auto target_of = [&](const fs::path& path) { return target / path.lexically_relative(source); };
    // Strict: a copy that silently missed a directory would lose it when the source is removed next.
    walk(source, true, [&](const fs::path& path, EntryType type) {
        const fs::path to = target_of(path);
        if (type == EntryType::Directory) {
            if (calls.mkdir(to.c_str(), 0755) != 0 && errno != EEXIST) throw AppError::io(errno);
        } else if (type == EntryType::File) {
            // Through the call table, so a fault reaches the copy; the mode is the source's, less
            // anything others could write.
            const std::optional<mode_t> mode = existing_file_mode(path);
            FileDescriptor out = create_new_file(to, mode.value_or(0644) & 0755);
            read_file_blocks(path, [&](std::string_view block) { write_all(out.get(), block); });
            out.close();
        } else if (type == EntryType::Link && keep_links) {
            std::error_code error;
            fs::path link = fs::read_symlink(path, error);
            if (!error) fs::create_symlink(link, to, error);
            if (error) throw AppError::io(error.value());
        }
    });
}

std::error_code remove_tree(const fs::path& path) {
    // Through the call table, children before their parents, so a fault can strike any one removal.
    FileSystemCalls& calls = file_system_calls();
    const std::optional<EntryType> type = entry_type(path);
    if (!type) return {};
    if (*type != EntryType::Directory) {
        if (calls.unlink(path.c_str()) != 0 && errno != ENOENT) return {errno, std::generic_category()};
        return {};
    }
    std::vector<std::pair<fs::path, EntryType>> entries;
    walk(path, false, [&](const fs::path& entry, EntryType entry_type) { entries.emplace_back(entry, entry_type); });
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const int result = entry->second == EntryType::Directory ? calls.rmdir(entry->first.c_str()) : calls.unlink(entry->first.c_str());
        if (result != 0 && errno != ENOENT) return {errno, std::generic_category()};
    }
    if (calls.rmdir(path.c_str()) != 0 && errno != ENOENT) return {errno, std::generic_category()};
    return {};
}

}  // namespace hl::platform
