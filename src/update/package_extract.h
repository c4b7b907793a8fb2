#pragma once
// Unpacking a checked update package for the apply step.

#include <filesystem>
#include <optional>

namespace hl {

// Checks the package again (validate_update_zip) and unpacks it into `staging`, a directory that
// must not exist yet. Entries are written as plain files and directories below `staging` only; an
// entry that inflates beyond its recorded size fails with "ZIP expands beyond the allowed size".
void extract_update_package(const std::filesystem::path& package, const std::filesystem::path& staging);

// The packaged executable below `directory`, the first in path order when there are several.
std::optional<std::filesystem::path> find_packaged_executable(const std::filesystem::path& directory);

}  // namespace hl
