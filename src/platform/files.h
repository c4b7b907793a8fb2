#pragma once
// Whole-file reads and the one way the program writes a file: a sibling temporary file, flushed, then
// moved over the target, so readers see the old or the new content and never a mix.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "util/app_error.h"

namespace hl {

namespace fs = std::filesystem;

// The mode a written file gets: the replaced file's (0600 for a new one), or 0600 always, for files
// that hold secrets.
enum class FilePermissions { KeepExisting, OwnerOnly };

// Writes `bytes` to `target` through ".<name>.<uuid>.tmp" beside it, removed on every failure. A target
// that is a symbolic link is written through: its final target is replaced, in the target's own
// directory, and the link stays. A target the user made read-only (no owner write bit) is refused
// with EACCES and nothing changes.
// Errors: "invalid file path: {}" for a target without a parent; otherwise the Io error, naming the
// target: "{target}: {text}".
void write_file_atomic(const fs::path& target, std::string_view bytes,
                       FilePermissions permissions = FilePermissions::KeepExisting);

// Refuses, as write_file_atomic does, a file (links followed) the user made read-only: the Io error
// EACCES naming `requested`. For a writer whose steps begin by removing the file, which the
// directory's rights alone would allow.
void refuse_read_only_file(const fs::path& requested);

// A regular file, links followed; false when it can't be examined.
bool is_regular_file_at(const fs::path& path);

// A directory, links followed; false when it can't be examined.
bool is_directory_at(const fs::path& path);

// A regular file this process may run (access(2) with X_OK), links followed.
bool is_executable_file_at(const fs::path& path);

// Something is there, links followed (a link to nothing names nothing); false when it can't be examined.
bool exists_at(const fs::path& path);

// SHA-256 of a file's content, read in blocks; Io error naming the file when it can't be read.
std::string sha256_file_hex(const fs::path& path);

// Deletes one file and gives the failure, for callers that decide what a failure means.
[[nodiscard]] std::error_code remove_guarded_file(const fs::path& path);

// Deletes one file; one that is already gone (or whose folder is no directory) is fine, any other failure
// is the Io error naming the file.
void remove_file_if_exists(const fs::path& path);

// A file's bytes kept for putting back, or nothing when it is not a regular file.
std::optional<std::string> keep_file_bytes(const fs::path& path);

// Puts kept bytes back atomically, or removes the file when there was none.
void restore_file_bytes(const fs::path& path, const std::optional<std::string>& saved,
                        FilePermissions permissions = FilePermissions::KeepExisting);

// The whole file as bytes; Io error naming the file on failure (missing file included).
std::string read_file_bytes(const fs::path& path);

// The whole file as bytes, or nothing when it does not exist; other failures are Io errors naming the file.
std::optional<std::string> read_file_if_exists(const fs::path& path);

// The same failure, saying which file: "{path}: {text}"; one whose text names the file already is kept.
AppError with_file_named(const fs::path& path, const AppError& failure);

// Whether a failed write_file_atomic (or copy) had already put the new content in place, and only the
// flush of its folder failed: the change stands, though a crash could still take it back.
bool replaced_before_failing(const AppError& failure);

// The Io error of a file whose bytes are not UTF-8: "{path}: stream did not contain valid UTF-8".
AppError not_utf8_error(const fs::path& path);

// Why no file can be made in `directory` now, as "{directory} can't be written: {reason}", or nothing. A
// file is made there and removed again, so the answer is the file system's own (a read-only mount, a
// full disk, another owner's folder), where the mode bits would be a guess.
std::optional<std::string> folder_write_problem(const fs::path& directory);

// The whole file as UTF-8 text; not_utf8_error when it is not.
std::string read_file_utf8(const fs::path& path);


}  // namespace hl
