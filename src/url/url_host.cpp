/*
 * Turns the host text of a special URL into its serialised form. parse_url_host sends bracketed
 * text to parse_ipv6; anything else is percent-decoded into UTF-8, mapped to ASCII by ICU's UTS
 * #46 processing, screened for forbidden characters and, when its last label reads as a number,
 * reparsed by parse_ipv4. Each branch either writes host and returns nothing, or returns a
 * UrlFailure and leaves host as it was.
 */
#include "url/url_host.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <fmt/core.h>
#include <unicode/uidna.h>

#include "util/ascii.h"
#include "util/utf8.h"

namespace hl {
namespace {

// The result always has at least one part. Empty parts stand for leading, doubled or trailing
// dots, so "a..b." gives "a", "", "b", "".
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// One part of an IPv4 address: decimal, octal with a leading "0", or hexadecimal with "0x". Values
// above 2^32 are clamped, which keeps them invalid without big-number arithmetic.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
    // An empty part is no number. A bare "0x" is zero and a lone "0" is decimal; "08" fails
    // because 8 is not an octal digit.
    if (text.empty()) return std::nullopt;
    int radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        radix = 8;
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = hex_value(c);
        if (digit < 0 || digit >= radix) return std::nullopt;
        // The clamp at 2^33 keeps the arithmetic inside 64 bits for any number of digits and stays
        // above the largest accepted value, 2^32 - 1.
        value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 33);
    }
    return value;
}

bool ends_in_a_number(std::string_view domain) {
    auto labels = split_dots(domain);
    if (labels.back().empty()) {
        if (labels.size() == 1) return false;
        labels.pop_back();
    }
    const auto last = labels.back();
    // A last label such as "0x1f" counts as well. Then "example.0x1f" goes to parse_ipv4 and fails
    // there on "example" instead of being taken as a domain.
    if (!last.empty() && std::ranges::all_of(last, is_ascii_digit)) return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<UrlFailure> parse_ipv4(std::string_view input, std::string& host) {
    auto parts = split_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return UrlFailure::InvalidIpv4;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) return UrlFailure::InvalidIpv4;
        numbers.push_back(*number);
    }
    // Every part but the last must fit in one byte. The last part fills the remaining bytes, so it
    // must be below 2^32 for one part, 2^24 for two, 2^16 for three and 2^8 for four.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return UrlFailure::InvalidIpv4;
    }
    std::uint64_t address = numbers.back();
    if (address >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return UrlFailure::InvalidIpv4;
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    host = fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                       address & 0xFF);
    return std::nullopt;
}

// The first longest run of two or more zero pieces becomes "::".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    std::optional<std::size_t> run_start;
    // run_length starts at 1, so only runs of two or more zeros are chosen, and the strict ">"
    // keeps the first of equally long runs.
    std::size_t run_length = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > run_length) run_start = i, run_length = j - i;
        i = j == i ? i + 1 : j;
    }
    std::string text(1, '[');
    for (std::size_t i = 0; i < 8; ++i) {
        if (run_start && i == *run_start) {
            // Inside the address the preceding piece has already written its ":", so one more
            // makes "::". Skipping run_length - 1 pieces plus the loop step passes the run, so
            // [1,0,0,0,0,0,0,1] gives "[1::1]".
            text.append(i == 0 ? "::" : ":");
            i += run_length - 1;
            continue;
        }
        text += fmt::format("{:x}", address[i]);
        if (i != 7) text += ':';
    }
    text += ']';
    return text;
}

std::optional<UrlFailure> parse_ipv6(std::string_view input, std::string& host) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
    const auto at_end = [&] { return p >= input.size(); };

    // compress holds the index just after the gap that "::" stands for; piece is advanced past the
    // gap, so the gap is at least one piece wide.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return UrlFailure::InvalidIpv6;
        p += 2;
        compress = ++piece;
    }
    while (!at_end()) {
        if (piece == 8) return UrlFailure::InvalidIpv6;
        if (input[p] == ':') {
            if (compress) return UrlFailure::InvalidIpv6;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && !at_end() && hex_value(input[p]) >= 0) {
            value = value * 16 + hex_value(input[p]);
            ++p, ++length;
        }
        // A "." after hex digits means those digits began an embedded IPv4 address, so p moves
        // back and they are reread as decimal.
        if (!at_end() && input[p] == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return UrlFailure::InvalidIpv6;
            p -= length;
            if (piece > 6) return UrlFailure::InvalidIpv6;
            int numbers_seen = 0;
            while (!at_end()) {
                std::optional<unsigned> part;
                if (numbers_seen > 0) {
                    if (input[p] == '.' && numbers_seen < 4) ++p;
                    else return UrlFailure::InvalidIpv6;
                }
                if (at_end() || !is_ascii_digit(input[p])) return UrlFailure::InvalidIpv6;
                while (!at_end() && is_ascii_digit(input[p])) {
                    const unsigned digit = input[p] - '0';
                    // A part starting with 0 may not have more digits, so "01" is refused. Each
                    // pair of parts fills one 16-bit piece.
                    if (!part) part = digit;
                    else if (*part == 0) return UrlFailure::InvalidIpv6;
                    else part = *part * 10 + digit;
                    if (*part > 255) return UrlFailure::InvalidIpv6;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return UrlFailure::InvalidIpv6;
            break;
        }
        if (!at_end() && input[p] == ':') {
            ++p;
            if (at_end()) return UrlFailure::InvalidIpv6;
        } else if (!at_end()) {
            return UrlFailure::InvalidIpv6;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // Pieces read after the "::" move to the end and the gap stays zero. For "1::2", 1 lands
        // at piece 0, compress is 2 and 2 lands at piece 2; one swap moves it to piece 7.
        std::size_t swaps = piece - *compress;
        for (piece = 7; piece != 0 && swaps > 0; --piece, --swaps) {
            std::swap(address[piece], address[*compress + swaps - 1]);
        }
    } else if (piece != 8) {
        return UrlFailure::InvalidIpv6;
    }

    host = serialize_ipv6(address);
    return std::nullopt;
}

// Percent-decodes, then reads the bytes as UTF-8 with U+FFFD for every ill-formed sequence.
std::string percent_decode_lossy(std::string_view input) {
    std::string bytes;
    // A "%" not followed by two hex digits is kept as a literal byte, so "%zz" passes through
    // unchanged.
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
            hex_value(input[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
            i += 2;
        } else {
            bytes += input[i];
        }
    }
    std::string text;
    for (std::string_view rest = bytes; !rest.empty();) {
        // Well-formed sequences are copied unchanged. A byte where no sequence decodes becomes
        // U+FFFD, and decoding resumes at the next byte.
        if (const auto decoded = decode_utf8(rest)) {
            text.append(rest.substr(0, decoded->length));
            rest.remove_prefix(decoded->length);
        } else {
            append_utf8(text, 0xFFFD);
            rest.remove_prefix(1);
        }
    }
    return text;
}

const UIDNA* uts46() {
    // The options browsers use: no STD3 rules and no hyphen checks, but bidi and joiner checks, and
    // non-transitional processing (so "ß" stays "ß").
    static const UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* created = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                                   UIDNA_NONTRANSITIONAL_TO_ASCII |
                                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                               &status);
        // A failed creation caches the null result, and every later domain_to_ascii call returns
        // nothing, which parse_url_host reports as InvalidDomainName.
        return U_SUCCESS(status) ? created : nullptr;
    }();
    return idna;
}

// Errors that ICU reports but the URL Standard's settings (CheckHyphens and VerifyDnsLength off) do
// not count.
constexpr std::uint32_t ignored_idna_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                              UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                              UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> domain_to_ascii(const std::string& domain) {
    const UIDNA* idna = uts46();
    // ICU counts in int32_t; a host that long is no domain name anyway.
    if (idna == nullptr || domain.size() > INT32_MAX / 8) return std::nullopt;
    // This is only a first guess at the size. On U_BUFFER_OVERFLOW_ERROR, ICU also returns the
    // length it needs, and the loop retries with exactly that size.
    std::string out(domain.size() * 4 + 64, '\0');
    for (;;) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                      out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length));
            continue;
        }
        // Any error outside the masked set fails the domain; an empty label from "a..b" alone does
        // not.
        if (U_FAILURE(status) || (info.errors & ~ignored_idna_errors) != 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
}

bool is_forbidden_domain_code_point(unsigned char c) {
    switch (c) {
        case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
        case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|': case '%':
        case 0x7F:
            return true;
        default:
            return c < 0x20;
    }
}

}  // namespace

std::optional<UrlFailure> parse_url_host(std::string_view input, std::string& host) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) return UrlFailure::InvalidIpv6;
        // The brackets are stripped before parse_ipv6, and serialize_ipv6 puts them back.
        return parse_ipv6(input.substr(1, input.size() - 2), host);
    }
    const auto ascii = domain_to_ascii(percent_decode_lossy(input));
    if (!ascii) return UrlFailure::InvalidDomainName;
    // A host that maps to no characters gives EmptyHost rather than InvalidDomainName.
    if (ascii->empty()) return UrlFailure::EmptyHost;
    if (std::ranges::any_of(*ascii, [](char c) { return is_forbidden_domain_code_point(c); })) {
        return UrlFailure::InvalidDomainCharacter;
    }
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii, host);
    host = *ascii;
    return std::nullopt;
}

}  // namespace hl
