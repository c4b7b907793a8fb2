/*
 * Encodes bytes as padded standard base64 and decodes it strictly. Both directions work in blocks
 * of three bytes to four characters over one alphabet, and kDecode, built from that alphabet at
 * compile time, is its inverse.
 */
#include "util/base64.h"

#include <array>

namespace hl {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int, 256> make_decode_table() {
    std::array<int, 256> table{};
    // Every byte outside the alphabet, "=" included, maps to -1, which base64_decode treats as an
    // error.
    table.fill(-1);
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kDecode = make_decode_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                         (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        text.push_back(kAlphabet[(value >> 18) & 63]);
        text.push_back(kAlphabet[(value >> 12) & 63]);
        text.push_back(kAlphabet[(value >> 6) & 63]);
        text.push_back(kAlphabet[value & 63]);
    }
    std::size_t rest = bytes.size() - i;
    // A tail of one byte gives two characters and "==", and two bytes give three characters and
    // "=". "M" (0x4D) gives sextets 19 and 16, so "TQ==".
    if (rest > 0) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        text.push_back(kAlphabet[(value >> 18) & 63]);
        text.push_back(kAlphabet[(value >> 12) & 63]);
        text.push_back(rest == 2 ? kAlphabet[(value >> 6) & 63] : '=');
        text.push_back('=');
    }
    return text;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // Padding is counted from the last two characters only; an "=" anywhere earlier decodes to -1
    // and fails.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t digits = last ? 4 - padding : 4;
        unsigned value = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            int sextet = 0;
            if (j < digits) {
                sextet = kDecode[static_cast<unsigned char>(text[i + j])];
                if (sextet < 0) return std::nullopt;  // also "=" before the end
            }
            value = (value << 6) | static_cast<unsigned>(sextet);
        }
        bytes.push_back(static_cast<char>(value >> 16));
        if (digits == 2) {
            // With two digits only one byte is real, so the low four bits of the second digit must
            // be zero: "TQ==" passes but "TR==" fails.
            if ((value & 0xFFFF) != 0) return std::nullopt;  // unused bits must be zero
        } else {
            bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
            if (digits == 3) {
                if ((value & 0xFF) != 0) return std::nullopt;
            } else {
                bytes.push_back(static_cast<char>(value & 0xFF));
            }
        }
    }
    return bytes;
}

}  // namespace hl
