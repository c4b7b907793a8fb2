#pragma once
// Directory trees on POSIX: a walk that never follows links, a rename that never replaces, a copy and
// a removal. Failures are AppError::io(errno) unless a function says otherwise.

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

namespace hl::platform {

namespace fs = std::filesystem;

enum class EntryType { Directory, File, Link, Other };

// Visits every entry below `root` (not `root` itself), parents before their children, each directory's
// entries in the order the system lists them. Links are reported as links and never followed; a
// directory that can't be opened or read is passed over, and so is an entry whose type can't be read.
// A `root` that is no directory (or a link to one) gives no entries.
void walk_tree(const fs::path& root, const std::function<void(const fs::path&, EntryType)>& visit);

// The type of the entry itself (a link is a link); nothing when it does not exist or can't be examined.
std::optional<EntryType> entry_type(const fs::path& path);

// rename(2) that fails with EEXIST instead of replacing whatever is at `target`.
std::error_code rename_no_replace(const fs::path& source, const fs::path& target);

// Creates `target` (which must not exist; its parents are created) and copies the directories and
// regular files below `source` into it. With `keep_links`, a symbolic link is made again with the same
// target text; without, links are left out.
void copy_directory_tree(const fs::path& source, const fs::path& target, bool keep_links);

// Removes `path` with everything below it, never following links; a missing path is no error.
std::error_code remove_tree(const fs::path& path);

}  // namespace hl::platform
