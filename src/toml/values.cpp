/*
 * Checks TOML number tokens and turns them into values. parse walks a token once (optional sign,
 * inf or nan, a 0x, 0o or 0b prefix only when unsigned, decimal digits, fraction, exponent) and
 * records its class, sign, base and where the digits start. integer_value, classify_number and
 * float_value each call it first and decode only what it accepted. days_in_month applies the
 * Gregorian leap-year rule.
 */
#include "toml/values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace hl::toml {
namespace {

int digit_value(char c, int base) {
    // Letters count as hex digits in either case; any other character maps to 99, so it fails
    // every base, and a digit at or beyond the base gives -1, e.g. '8' in base 8.
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    return v < base ? v : -1;
}

// Digits of `base` with single underscores between them; steps `q` past them.
bool scan_digits(std::string_view token, std::size_t& q, int base) {
    // At least one digit is needed, and each underscore must be followed by a digit of the base,
    // so "1__0", "1_" and "_1" fail; scanning stops at the first other character and leaves q on
    // it.
    if (q >= token.size() || digit_value(token[q], base) < 0) return false;
    ++q;
    while (q < token.size()) {
        if (token[q] == '_') {
            if (q + 1 >= token.size() || digit_value(token[q + 1], base) < 0) return false;
            q += 2;
        } else if (digit_value(token[q], base) >= 0) {
            ++q;
        } else {
            break;
        }
    }
    return true;
}

// digits_begin is where integer_value starts reading, after a sign or the two-character prefix;
// kind stays Invalid unless parse reaches an accepting return.
struct Parsed {
    NumberClass kind = NumberClass::Invalid;
    bool negative = false;
    int base = 10;
    std::size_t digits_begin = 0;
};

Parsed parse(std::string_view token) {
    Parsed result;
    std::size_t q = 0;
    bool sign = !token.empty() && (token[0] == '+' || token[0] == '-');
    if (sign) {
        result.negative = token[0] == '-';
        q = 1;
    }
    std::string_view rest = token.substr(q);
    if (rest == "inf" || rest == "nan") {
        result.kind = NumberClass::Float;
        return result;
    }
    // A signed "-0x1" skips this branch; on the decimal path the 'x' after '0' is never consumed,
    // so the token ends Invalid.
    if (!sign && rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'o' || rest[1] == 'b')) {
        result.base = rest[1] == 'x' ? 16 : rest[1] == 'o' ? 8 : 2;
        q = 2;
        result.digits_begin = q;
        if (!scan_digits(token, q, result.base) || q != token.size()) return result;
        result.kind = NumberClass::Integer;
        return result;
    }
    result.digits_begin = q;
    if (q < token.size() && token[q] == '0') {
        ++q;
        // A leading zero may not be followed by a digit or an underscore, so "01" and "0_1" are
        // Invalid while "0", "0.5" and "0e1" go on.
        if (q < token.size() && (digit_value(token[q], 10) >= 0 || token[q] == '_')) return result;
    } else if (!scan_digits(token, q, 10)) {
        return result;
    }
    bool is_float = false;
    if (q < token.size() && token[q] == '.') {
        ++q;
        if (!scan_digits(token, q, 10)) return result;
        is_float = true;
    }
    if (q < token.size() && (token[q] == 'e' || token[q] == 'E')) {
        ++q;
        if (q < token.size() && (token[q] == '+' || token[q] == '-')) ++q;
        if (!scan_digits(token, q, 10)) return result;
        is_float = true;
    }
    if (q != token.size()) return result;
    result.kind = is_float ? NumberClass::Float : NumberClass::Integer;
    return result;
}

}  // namespace

std::optional<std::int64_t> integer_value(std::string_view token) {
    Parsed parsed = parse(token);
    if (parsed.kind != NumberClass::Integer) return std::nullopt;
    // The magnitude may reach 2^63 for negatives and 2^63-1 otherwise; the test rejects before
    // value * base + digit exceeds it, so "9223372036854775808" fails unsigned but passes with a
    // leading '-'.
    std::uint64_t limit = parsed.negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t value = 0;
    auto base = static_cast<std::uint64_t>(parsed.base);
    for (std::size_t i = parsed.digits_begin; i < token.size(); ++i) {
        if (token[i] == '_') continue;
        auto digit = static_cast<std::uint64_t>(digit_value(token[i], parsed.base));
        if (value > (limit - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    // 2^63 has no positive int64 to negate, so it maps straight to the minimum.
    if (parsed.negative) return value == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(value);
    return static_cast<std::int64_t>(value);
}

NumberClass classify_number(std::string_view token) {
    Parsed parsed = parse(token);
    // A well-formed integer too large for 64 bits is told apart from a malformed one; floats never
    // get OutOfRange because float_value saturates.
    if (parsed.kind == NumberClass::Integer && !integer_value(token)) return NumberClass::OutOfRange;
    return parsed.kind;
}

std::optional<double> float_value(std::string_view token) {
    if (parse(token).kind != NumberClass::Float) return std::nullopt;
    bool negative = token[0] == '-';
    // The sign is applied at the end, which also keeps a leading '+', which from_chars rejects,
    // out of its input.
    if (token[0] == '+' || token[0] == '-') token.remove_prefix(1);
    double value = 0;
    if (token == "inf") {
        value = std::numeric_limits<double>::infinity();
    } else if (token == "nan") {
        value = std::numeric_limits<double>::quiet_NaN();
    } else {
        std::string digits;
        digits.reserve(token.size());
        for (char c : token)
            if (c != '_') digits += c;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error == std::errc::result_out_of_range) {
            // Beyond double's range: from_chars leaves the value alone; TOML asks for the nearest.
            bool tiny = digits.find_first_of("eE") != std::string::npos && digits[digits.find_first_of("eE") + 1] == '-';
            value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        }
        (void)end;
    }
    return negative ? -value : value;
}

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February of year 100 has 28 days and of year 400 29; month must be 1 to 12 since it indexes
    // the table directly.
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
    return days[month - 1];
}

}  // namespace hl::toml
