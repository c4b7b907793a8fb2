#pragma once
// Small text helpers shared by the operations.

#include <optional>
#include <string>
#include <string_view>

namespace hl {

// Trims Unicode White_Space at both ends (input is UTF-8).
std::string_view trim_unicode(std::string_view text);
bool is_blank(std::string_view text);
std::string ascii_lower(std::string_view text);

// Lower-case ASCII identifier from free text; `fallback` when nothing is left.
std::string slugify(std::string_view text, std::string_view fallback);

// The text without the slashes at its end (a base URL as providers are compared by).
std::string without_trailing_slashes(std::string text);

// Bytes as text when they are valid UTF-8.
std::optional<std::string> utf8_or_none(std::string_view bytes);

}  // namespace hl
