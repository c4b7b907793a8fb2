/*
 * Strict UTF-8 handling over byte strings. decode_utf8 reads one scalar value from the front and
 * refuses overlong forms, surrogates, values above U+10FFFF and truncated or broken sequences.
 * decode_utf8_last finds the last scalar by stepping back to its lead byte and reusing
 * decode_utf8. append_utf8 encodes a code point. valid_utf8_prefix measures how far the bytes stay
 * valid, scanning ASCII runs eight bytes at a time.
 */
#include "util/utf8.h"

#include <cstdint>
#include <cstring>

namespace hl {

std::optional<Utf8Char> decode_utf8(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return Utf8Char{lead, 1};
    std::size_t length;
    char32_t value;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the input gives nothing.
    if (bytes.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates and
    // anything above U+10FFFF are refused, so F4 90 80 80 (0x110000) gives nothing.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return Utf8Char{value, length};
}

std::optional<Utf8Char> decode_utf8_last(std::string_view bytes) {
    // A scalar value is at most four bytes; its lead byte is the last one that is not a continuation.
    for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
        // More than three continuation bytes at the end exhaust the four steps, and the call gives
        // nothing.
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;
        auto decoded = decode_utf8(bytes.substr(bytes.size() - back));
        // The decoded length must equal the distance back, so stray continuations fail: for
        // "a\x80", 'a' decodes with length 1 against distance 2.
        if (decoded && decoded->length == back) return decoded;
        return std::nullopt;
    }
    return std::nullopt;
}

void append_utf8(std::string& out, char32_t code_point) {
    // For example, U+00E9 gives 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | 0x29 = 0xA9.
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

std::size_t valid_utf8_prefix(std::string_view bytes) {
    std::size_t good = 0;
    for (;;) {
        // Runs of ASCII, the bulk of most text, are checked a word at a time.
        while (bytes.size() - good >= sizeof(std::uint64_t)) {
            std::uint64_t word = 0;
            // memcpy reads the eight bytes without depending on the alignment of the data.
            std::memcpy(&word, bytes.data() + good, sizeof word);
            // A set high bit in any of the eight bytes stops the word scan, and the byte loop
            // below takes over.
            if ((word & 0x8080808080808080ULL) != 0) break;
            good += sizeof word;
        }
        while (good < bytes.size() && static_cast<unsigned char>(bytes[good]) < 0x80) ++good;
        // The result counts the bytes of the longest valid prefix: "ab\xFF" gives 2, and empty
        // input gives 0.
        if (good == bytes.size()) return good;
        const auto decoded = decode_utf8(bytes.substr(good));
        if (!decoded) return good;
        good += decoded->length;
    }
}

}  // namespace hl
