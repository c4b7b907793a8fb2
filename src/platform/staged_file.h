#pragma once
// The first half of every atomic write: the new content in a temporary file beside its target,
// flushed, and removed again unless it is put in place.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace hl {

namespace fs = std::filesystem;

// ".<name>." of the temporary files beside `target` (".<name>.<uuid>.tmp").
std::string temporary_stem(const fs::path& target);
// A new temporary file name beside `target`.
std::string temporary_name(const fs::path& target);

// Removes the temporary file unless it was moved over the target: a failed write must not leave a
// copy of the content (for auth.json, a clear API key) beside the target.
class TemporaryFileGuard {
public:
    explicit TemporaryFileGuard(fs::path path) : path_(std::move(path)) {}
    TemporaryFileGuard(TemporaryFileGuard&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(TemporaryFileGuard&&) = delete;
    ~TemporaryFileGuard();
    void release() { path_.clear(); }

private:
    fs::path path_;
};

// `bytes` written and flushed beside the file `requested` finally names (write_file_atomic's rules:
// a link is written through to its far end, which must be a regular file or missing in a folder that
// exists; a read-only target is EACCES; the mode is the replaced file's, or 0600).
struct StagedFile {
    fs::path target;     // the file the content is for, links followed
    fs::path temporary;  // where the content is now
    TemporaryFileGuard guard;
};
StagedFile stage_file(const fs::path& requested, std::string_view bytes, FilePermissions permissions);

}  // namespace hl
