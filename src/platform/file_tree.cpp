#include "platform/file_tree.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/posix_files.h"
#include "platform/private_directory.h"
#include "util/app_error.h"

namespace hl::platform {
namespace {

// A system failure of one step names the file it was about, once.
template <class Step>
void naming(const fs::path& path, Step&& step) {
    try {
        step();
    } catch (const AppError& failure) {
        if (failure.kind() != ErrorKind::Io) throw;
        throw with_file_named(path, failure);
    }
}

void check_call(const fs::path& path, bool succeeded) {
    if (!succeeded) throw with_file_named(path, AppError::io(errno));
}

// Strict walks fail on what they can't list; lenient ones pass it over. `visit` answering false ends
// the walk.
void walk(const fs::path& root, bool strict, int max_depth, const std::function<bool(const fs::path&, EntryType)>& visit) {
    // An explicit stack rather than recursion: trees may be deep.
    std::vector<std::pair<fs::path, int>> pending{{root, 1}};
    while (!pending.empty()) {
        auto [directory, depth] = std::move(pending.back());
        pending.pop_back();
        const std::vector<NamedEntry> entries = list_directory_names(directory, strict);
        // Reversed onto the stack so sub-directories are walked in listing order.
        if (depth < max_depth) {
            for (auto it = entries.rbegin(); it != entries.rend(); ++it)
                if (it->type == EntryType::Directory) pending.emplace_back(directory / it->name, depth + 1);
        }
        for (const NamedEntry& entry : entries)
            if (!visit(directory / entry.name, entry.type)) return;
    }
}

void walk_all(const fs::path& root, bool strict, const std::function<void(const fs::path&, EntryType)>& visit) {
    walk(root, strict, INT_MAX, [&](const fs::path& path, EntryType type) {
        visit(path, type);
        return true;
    });
}

}  // namespace

void walk_tree(const fs::path& root, const std::function<void(const fs::path&, EntryType)>& visit) {
    walk_all(root, false, visit);
}

void walk_whole_tree(const fs::path& root, const std::function<void(const fs::path&, EntryType)>& visit) {
    walk_all(root, true, visit);
}

void search_tree(const fs::path& root, int max_depth, const std::function<bool(const fs::path&, EntryType)>& visit) {
    walk(root, false, max_depth, visit);
}

std::error_code rename_no_replace(const fs::path& source, const fs::path& target) {
    if (file_system_calls().rename_noreplace(source.c_str(), target.c_str()) == 0) return {};
    return std::error_code(errno, std::generic_category());
}

void copy_regular_file(const fs::path& source, const fs::path& target) {
    // Through the call table, so a fault reaches the copy; the mode is the source's, less anything
    // others could write.
    const std::optional<mode_t> mode = existing_file_mode(source);
    FileDescriptor out;
    naming(target, [&] { out = create_new_file(target, mode.value_or(0644) & 0755); });
    bool writing = false;
    try {
        read_file_blocks(source, [&](std::string_view block) {
            writing = true;
            write_all(out.get(), block);
            writing = false;
        });
    } catch (const AppError& failure) {
        if (failure.kind() != ErrorKind::Io) throw;
        throw with_file_named(writing ? target : source, failure);
    }
    naming(target, [&] { out.close(); });
}

void copy_link(const fs::path& link, const fs::path& target) {
    std::error_code error;
    const fs::path text = fs::read_symlink(link, error);
    if (error) throw with_file_named(link, AppError::io(error.value()));
    check_call(target, file_system_calls().symlink(text.c_str(), target.c_str()) == 0);
}

void copy_directory_tree(const fs::path& source, const fs::path& target, bool keep_links) {
    if (target.has_parent_path()) make_directories(target.parent_path());
    FileSystemCalls& calls = file_system_calls();
    check_call(target, calls.mkdir(target.c_str(), 0755) == 0);
    auto target_of = [&](const fs::path& path) { return target / path.lexically_relative(source); };
    // Strict: a copy that silently missed a directory would lose it when the source is removed next.
    walk_all(source, true, [&](const fs::path& path, EntryType type) {
        const fs::path to = target_of(path);
        if (type == EntryType::Directory) {
            check_call(to, calls.mkdir(to.c_str(), 0755) == 0 || errno == EEXIST);
        } else if (type == EntryType::File) {
            copy_regular_file(path, to);
        } else if (type == EntryType::Link && keep_links) {
            copy_link(path, to);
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
    walk_tree(path, [&](const fs::path& entry, EntryType entry_type) { entries.emplace_back(entry, entry_type); });
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const int result = entry->second == EntryType::Directory ? calls.rmdir(entry->first.c_str()) : calls.unlink(entry->first.c_str());
        if (result != 0 && errno != ENOENT) return {errno, std::generic_category()};
    }
    if (calls.rmdir(path.c_str()) != 0 && errno != ENOENT) return {errno, std::generic_category()};
    return {};
}

}  // namespace hl::platform
