#pragma once
// JSON text in the program's two forms, the strict reader, and the document helpers built on them.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/json.h"

namespace hl {

// Two-space indented form, members in key order, no trailing line feed.
std::string json_pretty(const Json& value);
// The pretty text handed to `take` in pieces, once all of it was found writable (text that is not UTF-8
// fails before the first piece): a large answer's text is never held whole.
void write_json_pretty(const Json& value, const std::function<void(std::string_view)>& take);
// The same tokens with nothing between them (the canonical text).
std::string json_compact(const Json& value);
// sha256_hex(json_compact(value)), hashed as the text is made: a large value's text is never held.
std::string json_compact_sha256(const Json& value);

// Parses exactly one JSON value (white space around it allowed). Errors are AppError::json with the
// reader's text: "<reason> at line L column C", e.g. "trailing characters at line 1 column 3".
// Nesting deeper than 128 fails with "recursion limit exceeded".
Json parse_json_text(std::string_view text);
// The same, but of a top-level object only the named members are kept: the others are checked as they
// are read and never held, so a large document's other members cost no memory.
Json parse_json_members(std::string_view text, std::span<const std::string_view> members);

// Skips every leading U+FEFF.
std::string_view skip_byte_order_marks(std::string_view text);

// The text of Codex's auth.json for an API-key login.
std::string auth_json_with_api_key(std::string_view api_key);

}  // namespace hl
