#include "util/utf8_lossy.h"

namespace hl {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The sequence at a position: its length when valid, else the length of its longest valid prefix
// (at least the lead byte), which becomes one U+FFFD: Unicode's "maximal subpart" rule.
struct Scan {
    std::size_t length;
    bool valid;
};

Scan scan_sequence(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {1, true};
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    std::size_t taken = 1;
    for (std::size_t k = 0; k < need; ++k) {
        if (at + taken >= bytes.size()) return {taken, false};
        const unsigned char next = byte(at + taken);
        const unsigned char lo = k == 0 ? low : 0x80;
        const unsigned char hi = k == 0 ? high : 0xBF;
        if (next < lo || next > hi) return {taken, false};
        ++taken;
    }
    return {taken, true};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Scan scan = scan_sequence(bytes, at);
        if (scan.valid) {
            text.append(bytes.substr(at, scan.length));
        } else {
            text.append(kReplacement);
        }
        at += scan.length;
    }
    return text;
}

}  // namespace hl
