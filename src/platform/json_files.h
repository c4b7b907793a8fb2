#pragma once
// JSON documents on disk: read with any byte-order mark skipped, written pretty through an atomic replace.

#include <filesystem>
#include <span>
#include <string_view>

#include "util/json.h"

namespace hl {

// Pretty form plus one line feed, through write_file_atomic.
void write_json_atomic(const std::filesystem::path& target, const Json& value);
// For a document about to be rewritten: missing file gives `fallback`; unreadable or non-UTF-8 is
// the Io error; invalid JSON is "refusing to overwrite invalid JSON file {path}: {reason}".
Json read_json_strict(const std::filesystem::path& path, Json fallback);
// Any failure gives `fallback`.
Json read_json_or_default(const std::filesystem::path& path, Json fallback);
// The same, keeping only the named members of a top-level object (the others are never held).
Json read_json_members_or_default(const std::filesystem::path& path, std::span<const std::string_view> members,
                                  Json fallback);

}  // namespace hl
