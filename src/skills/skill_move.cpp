#include "skills/skill_move.h"

#include "platform/file_tree.h"
#include "util/app_error.h"

namespace hl {
namespace {

void throw_if(std::error_code error) {
    if (error) throw AppError::io(error.value());
}

// Copies back into `into` whatever of `from` it lacks; failures are ignored (a best-effort repair).
void fill_in(const fs::path& from, const fs::path& into) {
    platform::walk_tree(from, [&](const fs::path& path, platform::EntryType type) {
        const fs::path to = into / path.lexically_relative(from);
        std::error_code ignored;
        if (platform::entry_type(to)) return;
        if (type == platform::EntryType::Directory) {
            fs::create_directory(to, ignored);
        } else if (type == platform::EntryType::File) {
            fs::copy_file(path, to, ignored);
        } else if (type == platform::EntryType::Link) {
            fs::path link = fs::read_symlink(path, ignored);
            if (!ignored) fs::create_symlink(link, to, ignored);
        }
    });
}

}  // namespace

DirectoryMoveSteps system_directory_move_steps() { return {platform::rename_no_replace, platform::remove_tree}; }

void move_dir(const fs::path& source, const fs::path& target, const DirectoryMoveSteps& steps) {
    std::error_code renamed = steps.rename(source, target);
    if (!renamed) return;
    if (renamed == std::errc::file_exists || platform::entry_type(target))
        throw AppError::message("target skill directory already exists");

    try {
        platform::copy_directory_tree(source, target, true);
    } catch (const AppError&) {
        (void)steps.remove_tree(target);
        throw;
    }
    if (std::error_code removed = steps.remove_tree(source)) {
        if (platform::entry_type(source) == platform::EntryType::Directory) {
            fill_in(target, source);
            (void)steps.remove_tree(target);
        }
        throw_if(removed);
    }
}

}  // namespace hl
