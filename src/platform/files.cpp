/*
 * Reads and writes whole files, with every system failure named by its path, and keeps the upkeep
 * around atomic writes. write_file_atomic stages the bytes in a temporary beside the target and
 * moves it over with replace_file. Leftover temporaries are recognised by temporary_stem's prefix
 * followed by a 36-character lowercase UUID and ".tmp". They are swept both beside the name and
 * beside the target its link resolves to. with_file_named prefixes a failure's text with the path
 * unless the text already holds it, so nested helpers don't name a file twice.
 */
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>

#include "platform/directory_listing.h"
#include "platform/durable_files.h"
#include "platform/posix_files.h"
#include "platform/private_directory.h"
#include "platform/staged_file.h"
#include "util/hashing.h"
#include "util/app_error.h"
#include "util/path_text.h"
#include "util/utf8.h"
#include "platform/uuid.h"

namespace hl {

namespace {

// The 36 characters of a lowercase hyphenated UUID, as temporary_name writes it.
bool is_uuid_text(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Positions 8, 13, 18 and 23 must be hyphens and the rest lowercase hex digits; an
        // uppercase digit fails the match.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A system failure on `path` names the file ("{path}: {text}"), once: a text that already carries the
// path (a refusal, a nested helper's own naming) and the program's own messages stay as they are.
template <class Result, class Step>
Result naming_io_failures(const fs::path& path, Step&& step) {
    try {
        return step();
    } catch (const AppError& failure) {
        // Only Io failures are renamed; a message error such as an invalid path passes through
        // unchanged.
        if (failure.kind() != ErrorKind::Io) throw;
        throw with_file_named(path, failure);
    }
}

void remove_temporaries_of(const fs::path& directory, const fs::path& file) {
    const std::string stem = temporary_stem(file);
    for (const platform::DirectoryEntry& it : platform::list_directory_if_readable(directory)) {
        const std::string entry = it.path.filename().string();
        // The name's length must be the stem plus 36 plus 4 for ".tmp"; for example, an
        // 11-character stem needs a name of exactly 51 characters.
        if (entry.size() == stem.size() + 36 + 4 && entry.starts_with(stem) && entry.ends_with(".tmp") &&
            is_uuid_text(std::string_view(entry).substr(stem.size(), 36))) {
            static_cast<void>(platform::remove_file(it.path));
        }
    }
}

}  // namespace

namespace {

void write_file_atomic_unnamed(const fs::path& requested, std::string_view bytes, FilePermissions permissions) {
    StagedFile staged = stage_file(requested, bytes, permissions);
    platform::replace_file(staged.temporary, staged.target);
    // The guard is released only after the rename succeeds, so a failed stage or replace leaves
    // the temporary for the guard to remove.
    staged.guard.release();
}

}  // namespace

void write_file_atomic(const fs::path& requested, std::string_view bytes, FilePermissions permissions) {
    // An empty path, or one that is only a root such as "/", has no file name to write and is
    // refused as a message error rather than an Io one.
    if (requested.empty() || !requested.has_relative_path()) {
        throw AppError::message("invalid file path: " + requested.string());
    }
    naming_io_failures<void>(requested, [&] { write_file_atomic_unnamed(requested, bytes, permissions); });
}

void refuse_read_only_file(const fs::path& requested) {
    naming_io_failures<void>(requested, [&] {
        // The mode is read at the link's final target. A missing file passes, and one without the
        // owner's write bit is refused as EACCES.
        const std::optional<mode_t> existing = platform::existing_file_mode(platform::resolve_link_target(requested));
        if (existing && (*existing & S_IWUSR) == 0) throw AppError::io(EACCES);
    });
}

void remove_stale_temporary_files(const fs::path& directory, std::string_view name) {
    const fs::path file = directory / name;
    remove_temporaries_of(directory, file);
    // A file written through a link has its temporary beside the link's target: swept there too.
    try {
        const fs::path target = platform::resolve_link_target(file);
        // For a path that is no link the resolved target equals it and the sweep isn't repeated; a
        // failure while resolving only skips this second sweep.
        if (target != file) remove_temporaries_of(target.parent_path(), target);
    } catch (const AppError&) {
    }
}

void remove_file_durably(const fs::path& path) {
    remove_file_if_exists(path);
    const fs::path directory = path.parent_path();
    // A bare file name has an empty parent path, so the current directory is flushed instead.
    platform::sync_directory(directory.empty() ? fs::path(".") : directory);
}

void copy_file_atomic(const fs::path& source, const fs::path& target) {
    // A failure names the source while it is read, the target otherwise.
    bool reading = false;
    try {
        const fs::path temporary = target.parent_path() / temporary_name(target);
        // A new target gets mode 0600; an existing one keeps its mode.
        platform::FileDescriptor file = platform::create_new_file(temporary, platform::existing_file_mode(target).value_or(0600));
        TemporaryFileGuard guard(temporary);
        reading = true;
        platform::read_file_blocks(source, [&](std::string_view block) {
            reading = false;
            platform::write_all(file.get(), block);
            reading = true;
        });
        reading = false;
        // The bytes are flushed and the descriptor closed before the rename, so the content is on
        // disk before it takes the target's name.
        platform::sync_file(file.get());
        file.close();
        platform::replace_file(temporary, target);
        guard.release();
    } catch (const AppError& failure) {
        if (failure.kind() != ErrorKind::Io) throw;
        throw with_file_named(reading ? source : target, failure);
    }
}

std::error_code remove_guarded_file(const fs::path& path) { return platform::remove_file(path); }

void remove_file_if_exists(const fs::path& path) {
    const std::error_code error = platform::remove_file(path);
    // A path under something that is no directory names no file either.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        throw with_file_named(path, AppError::io(error.value()));
}

std::optional<std::string> keep_file_bytes(const fs::path& path) {
    // Only a regular file, reached through links as stat follows them, is kept; anything else is
    // remembered as no file.
    if (!is_regular_file_at(path)) return std::nullopt;
    return read_file_bytes(path);
}

void restore_file_bytes(const fs::path& path, const std::optional<std::string>& saved, FilePermissions permissions) {
    // Nothing saved means there was no file, so restoring means removing whatever is there now.
    if (saved)
        write_file_atomic(path, *saved, permissions);
    else
        remove_file_if_exists(path);
}

std::string read_file_bytes(const fs::path& path) {
    return naming_io_failures<std::string>(path, [&] { return *platform::read_whole_file(path, false); });
}

std::optional<std::string> read_file_if_exists(const fs::path& path) {
    return naming_io_failures<std::optional<std::string>>(path, [&] { return platform::read_whole_file(path, true); });
}

AppError with_file_named(const fs::path& path, const AppError& failure) {
    const std::string name = path_text(path);
    // Named already, by a refusal ("cannot read {path}: ...") or an inner helper.
    if (failure.text().find(name) != std::string::npos || failure.text().find(path.string()) != std::string::npos)
        return failure;
    // Kind and cause are carried over, so replaced_before_failing still recognises the renamed
    // error.
    return AppError(failure.kind(), fmt::format("{}: {}", name, failure.text())).with_cause(failure.cause());
}

// This cause means the new file is in place and only the directory flush failed.
bool replaced_before_failing(const AppError& failure) { return failure.cause() == platform::kReplacedNotFlushed; }

AppError not_utf8_error(const fs::path& path) {
    return AppError::io_text(fmt::format("{}: stream did not contain valid UTF-8", path_text(path)));
}

std::string read_file_utf8(const fs::path& path) {
    std::string bytes = read_file_bytes(path);
    if (!is_valid_utf8(bytes)) throw not_utf8_error(path);
    return bytes;
}

bool is_regular_file_at(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_directory_at(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// access checks execute permission for the real user, after stat has confirmed a regular file.
bool is_executable_file_at(const fs::path& path) { return is_regular_file_at(path) && ::access(path.c_str(), X_OK) == 0; }

bool exists_at(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string sha256_file_hex(const fs::path& path) {
    return naming_io_failures<std::string>(path, [&] {
        Sha256 hasher;
        platform::read_file_blocks(path, [&](std::string_view block) { hasher.update(block); });
        return hasher.finish_hex();
    });
}

std::optional<std::string> folder_write_problem(const fs::path& directory) {
    // A random name keeps the probe from meeting a real file or another probe; it is created new,
    // closed and removed at once, and a failed remove is ignored.
    const fs::path probe = directory / (".harborlite-" + random_uuid_v4() + ".probe");
    try {
        platform::create_new_file(probe, 0600).close();
    } catch (const AppError& failure) {
        // Any AppError from the create, Io or not, becomes the returned text instead of being
        // thrown.
        return fmt::format("{} can't be written: {}", path_text(directory), failure.text());
    }
    static_cast<void>(platform::remove_file(probe));
    return std::nullopt;
}

}  // namespace hl
