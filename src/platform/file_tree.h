#pragma once
// Directory trees on POSIX: a walk that never follows links, a rename that never replaces, a copy and
// a removal. Failures are the Io error naming the file ("{path}: {text}") unless a function says
// otherwise.

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "platform/directory_listing.h"

namespace hl::platform {

// Visits every entry below `root` (not `root` itself), parents before their children, each directory's
// entries in the order the system lists them. Links are reported as links and never followed; a
// directory that can't be opened or read is passed over, and so is an entry whose type can't be read.
// A `root` that is no directory (or a link to one) gives no entries.
void walk_tree(const fs::path& root, const std::function<void(const fs::path&, EntryType)>& visit);

// The same walk for readers that must see everything: a directory that can't be listed, or an entry
// whose type can't be read, is the Io error naming it.
void walk_whole_tree(const fs::path& root, const std::function<void(const fs::path&, EntryType)>& visit);

// The same walk for searches: the entries of `root` are at depth 1, and directories at `max_depth` are
// visited but not entered; the walk ends as soon as `visit` answers false.
void search_tree(const fs::path& root, int max_depth, const std::function<bool(const fs::path&, EntryType)>& visit);

// rename(2) that fails with EEXIST instead of replacing whatever is at `target`.
[[nodiscard]] std::error_code rename_no_replace(const fs::path& source, const fs::path& target);

// Creates `target`, which must not exist, with the bytes of the regular file `source` (links followed)
// and its permission bits less anything others could write.
void copy_regular_file(const fs::path& source, const fs::path& target);

// Makes `target` a symbolic link holding the same target text as the link `link`.
void copy_link(const fs::path& link, const fs::path& target);

// Creates `target` (which must not exist; its parents are created) and copies the directories and
// regular files below `source` into it. With `keep_links`, a symbolic link is made again with the same
// target text; without, links are left out.
void copy_directory_tree(const fs::path& source, const fs::path& target, bool keep_links);

// Removes `path` with everything below it, never following links; a missing path is no error.
[[nodiscard]] std::error_code remove_tree(const fs::path& path);

}  // namespace hl::platform
