/*
 * Makes random version 4 UUIDs by taking sixteen random bytes and setting their version and
 * variant bits. The bytes are then written as lowercase hex and split into hyphenated groups; the
 * hex-only form removes the hyphens from that string.
 */
#include "platform/uuid.h"

#include <array>

#include "platform/random_bytes.h"
#include "util/hex.h"

namespace hl {

std::string random_uuid_v4() {
    std::array<unsigned char, 16> bytes{};
    platform::fill_random(bytes.data(), bytes.size());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // Sixteen bytes give 32 hex digits, so cutting at 8, 12, 16 and 20 gives groups of 8, 4, 4, 4
    // and 12 characters.
    const std::string hex = hex_lower(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

std::string random_uuid_v4_hex() {
    std::string uuid = random_uuid_v4();
    std::erase(uuid, '-');
    return uuid;
}

}  // namespace hl
