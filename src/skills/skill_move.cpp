/*
 * Moves a skill directory by a single rename when that works, and otherwise by copying it and then
 * removing the source, undoing its own work when a step fails. The rename and the tree removal
 * come from DirectoryMoveSteps, so they can be replaced, while the copy and link calls are made
 * directly. fill_in puts back into a partly removed source whatever the copy at the target still
 * holds, before that copy is removed.
 */
#include "skills/skill_move.h"

#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/posix_files.h"
#include "util/app_error.h"

namespace hl {
namespace {

// Does nothing for an empty error code; otherwise throws an io AppError carrying the code's value
// and naming the path.
void throw_if(const fs::path& path, std::error_code error) {
    if (error) throw with_file_named(path, AppError::io(error.value()));
}

// Copies back into `into` whatever of `from` it lacks; failures are ignored (a best-effort repair).
void fill_in(const fs::path& from, const fs::path& into) {
    platform::walk_tree(from, [&](const fs::path& path, platform::EntryType type) {
        const fs::path to = into / path.lexically_relative(from);
        // Anything already present at the destination is left alone, so only the entries the
        // failed removal deleted are restored.
        if (platform::entry_type(to)) return;
        try {
            if (type == platform::EntryType::Directory) {
                (void)platform::file_system_calls().mkdir(to.c_str(), 0777);
            } else if (type == platform::EntryType::File) {
                platform::copy_regular_file(path, to);
            } else if (type == platform::EntryType::Link) {
                platform::copy_link(path, to);
            }
        } catch (const AppError&) {
        }
    });
}

}  // namespace

DirectoryMoveSteps system_directory_move_steps() { return {platform::rename_no_replace, platform::remove_tree}; }

void move_dir(const fs::path& source, const fs::path& target, const DirectoryMoveSteps& steps) {
    // An empty error code means the rename did the whole move.
    std::error_code renamed = steps.rename(source, target);
    if (!renamed) return;
    // A target that exists stops the move before anything is copied; any other rename failure
    // falls through to the copy.
    if (renamed == std::errc::file_exists || platform::entry_type(target))
        throw AppError::message("target skill directory already exists");
    // A linked skill moves as its link; what it points at is the user's and stays as it is.
    if (platform::entry_type(source) == platform::EntryType::Link) {
        platform::copy_link(source, target);
        // When the source link can't be removed, the new link is removed so that only the original
        // remains, and the removal error is thrown.
        if (std::error_code removed = platform::remove_file(source)) {
            (void)platform::remove_file(target);
            throw_if(source, removed);
        }
        return;
    }

    try {
        // If the copy fails, whatever part reached the target is removed and the error is
        // rethrown, so the source is untouched.
        platform::copy_directory_tree(source, target, true);
    } catch (const AppError&) {
        (void)steps.remove_tree(target);
        throw;
    }
    if (std::error_code removed = steps.remove_tree(source)) {
        // Restoring happens only while the source is still a directory; if it is gone entirely,
        // the target stays as the one copy.
        if (platform::entry_type(source) == platform::EntryType::Directory) {
            fill_in(target, source);
            (void)steps.remove_tree(target);
        }
        throw_if(source, removed);
    }
}

}  // namespace hl
