#pragma once
// Whole-file reads and the one way the program writes a file: a sibling temporary file, flushed, then
// moved over the target, so readers see the old or the new content and never a mix.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace hl {

namespace fs = std::filesystem;

// Writes `bytes` to `target` through ".<name>.<uuid>.tmp" beside it. The temporary file is created
// with mode 0600 (the target's mode when the target exists) and removed on every failure.
// Errors: "invalid file path: {}" for a target without a parent; otherwise the Io error.
void write_file_atomic(const fs::path& target, std::string_view bytes);

// A regular file, links followed; false when it can't be examined.
bool is_regular_file_at(const fs::path& path);

// SHA-256 of a file's content, read in blocks; Io error when it can't be read.
std::string sha256_file_hex(const fs::path& path);

// Deletes one file; callers that ignore failures look at the result only if they care.
std::error_code remove_guarded_file(const fs::path& path);

// The whole file as bytes; Io error on failure (missing file included).
std::string read_file_bytes(const fs::path& path);

// The whole file as bytes, or nothing when it does not exist; other failures are Io errors.
std::optional<std::string> read_file_if_exists(const fs::path& path);

// The whole file as UTF-8 text; "stream did not contain valid UTF-8" (Io) when it is not.
std::string read_file_utf8(const fs::path& path);


}  // namespace hl
