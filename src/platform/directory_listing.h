#pragma once
// Listing one directory, through the platform's call table so that a test can make the listing fail.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hl::platform {

namespace fs = std::filesystem;

enum class EntryType { Directory, File, Link, Other };

// The type of the entry itself (a link is a link); nothing when it does not exist or can't be examined.
std::optional<EntryType> entry_type(const fs::path& path);

struct DirectoryEntry {
    fs::path path;   // the directory joined with the entry's name
    EntryType type;  // of the entry itself: a link is a link, never followed
};

// The entries of `directory` (links to it followed), "." and ".." left out, in the order the system
// lists them. A directory that can't be opened or read, or an entry whose type can't be read, is the Io
// error naming that path: "{path}: {text}".
[[nodiscard]] std::vector<DirectoryEntry> list_directory(const fs::path& directory);

// The same, except that a directory that does not exist has no entries.
[[nodiscard]] std::vector<DirectoryEntry> list_directory_unless_missing(const fs::path& directory);

// The same, for sweeps and searches that pass over what they can't see: a directory that can't be
// opened has no entries, a failed read ends the listing, an entry whose type can't be read is left out.
[[nodiscard]] std::vector<DirectoryEntry> list_directory_if_readable(const fs::path& directory);

struct NamedEntry {
    std::string name;
    EntryType type;
};

// list_directory (`strict`) or list_directory_if_readable by name alone: a directory of ten thousand
// files costs their names, not a path each with its parsed components.
[[nodiscard]] std::vector<NamedEntry> list_directory_names(const fs::path& directory, bool strict);

}  // namespace hl::platform
