#pragma once
// Moving a skill directory between the enabled and the disabled skills.

#include <filesystem>
#include <functional>
#include <system_error>

namespace hl {

namespace fs = std::filesystem;

// The two file-system steps that can fail part-way, replaceable so tests can make them fail.
struct DirectoryMoveSteps {
    std::function<std::error_code(const fs::path&, const fs::path&)> rename;
    std::function<std::error_code(const fs::path&)> remove_tree;
};
DirectoryMoveSteps system_directory_move_steps();

// Moves `source` to `target`, which must not exist: one rename when it can, else a copy (links kept as
// links; a `source` that is a link is made again as the link) and the removal of the source. "target skill directory already exists" when something appears
// at `target`. When the copy fails, the partial copy goes and the source stays; when the source can't be
// removed completely, its removed files are copied back from the target and the target goes, so the
// skill stays where it was; the removal's error is then returned.
void move_dir(const fs::path& source, const fs::path& target,
              const DirectoryMoveSteps& steps = system_directory_move_steps());

}  // namespace hl
