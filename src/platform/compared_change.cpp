#include "platform/compared_change.h"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/directory_listing.h"
#include "platform/posix_files.h"
#include "platform/staged_file.h"
#include "platform/uuid.h"
#include "util/app_error.h"
#include "util/path_text.h"

namespace hl {
namespace {

using Contents = std::vector<std::optional<std::string>>;

// What a rename moved out of the target: a regular file's bytes, or what is never ours (no regular file,
// or one that can't be read now).
struct Moved {
    bool readable = true;
    std::string bytes;
    bool operator==(const Moved&) const = default;
};

Moved moved_bytes(const fs::path& path) {
    try {
        if (std::optional<std::string> bytes = keep_file_bytes(path)) return {true, std::move(*bytes)};
    } catch (const AppError&) {
    }
    return {false, {}};
}

bool bytes_are_ours(const Moved& found, const Contents& ours) {
    return found.readable && std::find(ours.begin(), ours.end(), found.bytes) != ours.end();
}

bool absence_is_ours(const Contents& ours) { return std::find(ours.begin(), ours.end(), std::nullopt) != ours.end(); }

void check(std::error_code error) {
    if (error) throw AppError::io(error.value());
}

void flush_folder_of(const fs::path& target) {
    try {
        const fs::path folder = target.parent_path();
        platform::sync_directory(folder.empty() ? fs::path(".") : folder);
    } catch (AppError& failure) {
        throw std::move(failure).with_cause(std::string(platform::kReplacedNotFlushed));
    }
}

// What the change moved out of the way, which was its own: it goes, and a failure is the change's (the
// old auth.json holds a key in clear; the writer's rollback and a settle sweep it away).
void remove_displaced(const fs::path& path) {
    const std::error_code error = platform::remove_file(path);
    if (error && error != std::errc::no_such_file_or_directory) throw AppError::io(error.value());
}

// A file another program replaced itself, or ours after its write was put back: it goes where it can;
// one left has a temporary file's name, which the next write of the file sweeps away.
void remove_superseded(const fs::path& path) { static_cast<void>(platform::remove_file(path)); }

// What another program wrote that could not be put back: moved, where it can be, to a name no sweep of
// temporary files takes ("config.toml.kept-<uuid>"), and named in the answer.
AppError kept_aside(const fs::path& target, const fs::path& moved, const AppError& failure) {
    const fs::path kept = target.parent_path() / (target.filename().string() + ".kept-" + random_uuid_v4());
    const fs::path where = platform::rename_unless_present(moved, kept) ? moved : kept;
    return AppError(failure.kind(), fmt::format("{}: what another program wrote there could not be put back, and is kept as {}: {}",
                                                path_text(target), path_text(where), failure.text()));
}

// Swaps what came out of `target` back in, again and again until what comes out is what went in: the
// last write of the other program is what stays at `target`, and what is left beside it is ours, or a
// write of that program's that it replaced itself.
void swap_back(const fs::path& temporary, const fs::path& target, Moved at_target, Moved at_temporary) {
    for (int round = 0; round < 16; ++round) {
        try {
            check(platform::exchange_files(temporary, target));
        } catch (const AppError& failure) {
            throw kept_aside(target, temporary, failure);
        }
        const Moved came_out = moved_bytes(temporary);
        if (came_out.readable && came_out == at_target) {
            remove_superseded(temporary);
            flush_folder_of(target);
            return;
        }
        at_target = std::exchange(at_temporary, came_out);
    }
    throw kept_aside(target, temporary, AppError::message("it kept changing while it was put back"));
}

// Puts a file moved aside back where nothing stands now; where another program has written the name
// since, that newer write stays and the one moved aside, which it replaced, goes.
void put_back_aside(const fs::path& aside, const fs::path& target) {
    const std::error_code error = platform::rename_unless_present(aside, target);
    if (error == std::errc::file_exists) {
        remove_superseded(aside);
        return;
    }
    if (error) throw kept_aside(target, aside, AppError::io(error.value()));
    flush_folder_of(target);
}

// Only a regular file is ever the writer's: a folder (which rename(2) would not replace either), a FIFO
// or a device at the name is left as it is.
void refuse_what_is_no_file(const fs::path& target) {
    const std::optional<platform::EntryType> type = platform::entry_type(target);
    if (type == platform::EntryType::Directory) throw AppError::io(EISDIR);
    if (type && type != platform::EntryType::File) throw AppError::io_text("not a regular file");
}

ComparedChange remove_if_ours(const fs::path& target, const Contents& ours) {
    refuse_what_is_no_file(target);
    const fs::path aside = target.parent_path() / temporary_name(target);
    const std::error_code error = platform::rename_unless_present(target, aside);
    if (error == std::errc::no_such_file_or_directory) return absence_is_ours(ours) ? ComparedChange::Made : ComparedChange::OtherWrite;
    check(error);
    if (!bytes_are_ours(moved_bytes(aside), ours)) {
        put_back_aside(aside, target);
        return ComparedChange::OtherWrite;
    }
    remove_displaced(aside);
    flush_folder_of(target);
    return ComparedChange::Made;
}

// Without a swap (a file system that has none): what is there is held under a second name, compared,
// then replaced, and a write made into it meanwhile shows through that name and is put back. The name
// always holds a file: an empty config.toml for a moment would send auth.json's key to Codex's default
// host. Only a file another program renames over the name between the compare and the replace is lost.
ComparedChange replace_after_compare(StagedFile& staged, const Contents& ours) {
    const fs::path held = staged.target.parent_path() / temporary_name(staged.target);
    const std::error_code error = platform::link_file(staged.target, held);
    if (error == std::errc::no_such_file_or_directory) return ComparedChange::OtherWrite;
    const fs::path& compared = error ? staged.target : held;
    if (!bytes_are_ours(moved_bytes(compared), ours)) {
        if (!error) remove_superseded(held);
        return ComparedChange::OtherWrite;
    }
    platform::replace_file(staged.temporary, staged.target);
    staged.guard.release();
    if (error) return ComparedChange::Made;
    if (!bytes_are_ours(moved_bytes(held), ours)) {
        try {
            platform::replace_file(held, staged.target);
        } catch (const AppError& failure) {
            throw kept_aside(staged.target, held, failure);
        }
        return ComparedChange::OtherWrite;
    }
    remove_displaced(held);
    return ComparedChange::Made;
}

ComparedChange replace_if_ours(const fs::path& requested, const std::string& bytes, const Contents& ours, FilePermissions permissions) {
    StagedFile staged = stage_file(requested, bytes, permissions);
    const fs::path& target = staged.target;
    refuse_what_is_no_file(target);
    if (absence_is_ours(ours)) {
        const std::error_code error = platform::rename_unless_present(staged.temporary, target);
        if (!error) {
            staged.guard.release();
            flush_folder_of(target);
            return ComparedChange::Made;
        }
        // Made by another program since it was read: judged like any file there.
        if (error != std::errc::file_exists) throw AppError::io(error.value());
    }
    const std::error_code error = platform::exchange_files(staged.temporary, target);
    if (error == std::errc::no_such_file_or_directory) return ComparedChange::OtherWrite;
    if (platform::exchange_unsupported(error)) return replace_after_compare(staged, ours);
    check(error);
    // The temporary name now holds what was there: from here on it is no leftover to remove on failure.
    staged.guard.release();
    const Moved displaced = moved_bytes(staged.temporary);
    if (!bytes_are_ours(displaced, ours)) {
        swap_back(staged.temporary, target, {true, bytes}, displaced);
        return ComparedChange::OtherWrite;
    }
    remove_displaced(staged.temporary);
    flush_folder_of(target);
    return ComparedChange::Made;
}

}  // namespace

ComparedChange change_file_if_ours(const fs::path& requested, const std::optional<std::string>& bytes, const Contents& ours,
                                   FilePermissions permissions) {
    if (requested.empty() || !requested.has_relative_path()) throw AppError::message("invalid file path: " + requested.string());
    try {
        if (!bytes) return remove_if_ours(platform::resolve_link_target(requested), ours);
        return replace_if_ours(requested, *bytes, ours, permissions);
    } catch (const AppError& failure) {
        if (failure.kind() != ErrorKind::Io) throw;
        throw with_file_named(requested, failure);
    }
}

}  // namespace hl
