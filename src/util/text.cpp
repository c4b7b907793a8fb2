/*
 * Text helpers on UTF-8 byte strings: Unicode trimming, a blank test, ASCII lower-casing, slug
 * building, trailing-slash removal and a UTF-8 validity gate. trim_unicode decodes through the
 * shared strict decoders. is_blank and slugify both build on it, so all three share one idea of
 * white space.
 */
#include "util/text.h"

#include <algorithm>

#include <fmt/core.h>

#include "util/ascii.h"
#include "util/utf8.h"

namespace hl {
namespace {

// Tests for the Unicode White_Space code points: tab through carriage return, space, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, the line and paragraph separators, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
    // decode_utf8 gives nothing for invalid UTF-8, so trimming stops at the first undecodable byte
    // and never removes it.
    while (auto first = decode_utf8(text)) {
        if (!is_white_space(first->code_point)) break;
        text.remove_prefix(first->length);
    }
    // The same applies from the back. For example, "  a" followed by U+3000 trims to "a", while a
    // broken last sequence stays in place.
    while (auto last = decode_utf8_last(text)) {
        if (!is_white_space(last->code_point)) break;
        text.remove_suffix(last->length);
    }
    return text;
}

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

std::string ascii_lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = to_ascii_lower(c);
    return result;
}

std::string slugify(std::string_view text, std::string_view fallback) {
    // Working on bytes gives the same result as working on characters: every byte of a non-ASCII
    // character is "other", and a run of others collapses into one "-".
    std::string slug;
    bool last_was_replacement = false;
    // Trace of "  Hello, World!  ": "hello", then ',' adds '-', the space adds nothing, "world"
    // follows, and '!' adds '-', giving "hello-world-". An input '-' clears the flag, so "a--b"
    // keeps both dashes.
    for (char c : trim_unicode(text)) {
        if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_') {
            slug += to_ascii_lower(c);
            last_was_replacement = false;
        } else if (!last_was_replacement) {
            slug += '-';
            last_was_replacement = true;
        }
    }
    // Only leading and trailing '-' and '.' are stripped, so "hello-world-" becomes "hello-world".
    // Text such as "!!!" (slug "-") or an empty string leaves nothing, which returns the fallback.
    const auto first = slug.find_first_not_of("-.");
    if (first == std::string::npos) return std::string(fallback);
    const auto last = slug.find_last_not_of("-.");
    return slug.substr(first, last - first + 1);
}

// Removes every trailing slash: "a/b//" gives "a/b", and "///" gives an empty string.
std::string without_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// Valid input is copied whole into the result; any invalid sequence rejects all of it.
std::optional<std::string> utf8_or_none(std::string_view bytes) {
    if (!is_valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
}

}  // namespace hl
