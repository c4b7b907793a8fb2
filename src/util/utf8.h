#pragma once
// Decoding of UTF-8 one scalar value at a time, for the routines that look at characters rather than
// bytes (trimming, the URL parser).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hl {

struct Utf8Char {
    char32_t code_point;
    std::size_t length;  // bytes it took
};

// The scalar value at the start of `bytes`; nothing for an ill-formed, overlong or surrogate sequence.
std::optional<Utf8Char> decode_utf8(std::string_view bytes);

// The scalar value that ends at the end of `bytes`, for trimming from the right.
std::optional<Utf8Char> decode_utf8_last(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

// How many leading bytes of `bytes` are well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes);
inline bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

}  // namespace hl
