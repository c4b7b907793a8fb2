#pragma once
// A file kept before a write, so that a rollback puts back exactly what stood there.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"

namespace hl {

// What stood at a path before a write, for a rollback: its bytes when it was a regular file (links
// followed), or where no file was (the path itself, or the missing far end of a link). Anything else
// (a link to a FIFO or a folder) has neither, and a rollback leaves it as it is.
struct KeptFile {
    std::optional<std::string> bytes;
    std::optional<fs::path> missing_at;
};
KeptFile keep_file(const fs::path& path);

// Puts a kept file back: its bytes, written only where they differ, or no file where there was none;
// what a write created is removed only where it is a regular file, so a link and its target stay.
void put_back_file(const fs::path& path, const KeptFile& kept, FilePermissions permissions = FilePermissions::KeepExisting);

}  // namespace hl
