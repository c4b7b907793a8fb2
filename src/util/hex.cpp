/*
 * Turns each byte into two lowercase digits, high nibble first: byte 0xA5 gives "a5".
 */
#include "util/hex.h"

namespace hl {

std::string hex_lower(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (char c : bytes) {
        // The unsigned value keeps bytes above 0x7F indexing within 0-15.
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0x0F]);
    }
    return text;
}

}  // namespace hl
