// The strict JSON reader. nlohmann's own parser reports errors in its own words; the program's texts
// are "<reason> at line L column C", where the column is that of the offending character counted
// from 1 (at the end of the text: of the last character).
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include <fmt/core.h>

#include "util/app_error.h"
#include "util/json_text.h"
#include "util/utf8.h"

namespace hl {

namespace {

// Nesting depth counts open arrays and objects: 128 levels parse, and the 129th fails.
constexpr int kMaxDepth = 128;

// A recursive-descent parser with a single cursor, index_. Each parse method starts at its token
// and leaves index_ just past it. Every error throws through fail_before, with the line and column
// worked out from the offset.
class Reader {
public:
    // With `members`, a top-level object keeps only the members named; the others are read and checked
    // like the rest but their values are never built.
    explicit Reader(std::string_view text, std::span<const std::string_view> members = {}, bool filter = false)
        : text_(text), members_(members), filter_(filter) {}

    Json parse_document() {
        Json value = parse_value();
        skip_whitespace();
        if (!at_end()) fail_at_peek("trailing characters");
        return value;
    }

private:
    std::string_view text_;
    std::span<const std::string_view> members_;
    // Only when set does a top-level object drop members not named in members_.
    bool filter_;
    bool dropping_ = false;  // inside a member that is not kept: containers stay empty
    // Offset of the next unread byte; never beyond text_.size().
    std::size_t index_ = 0;
    // Open containers: enter_nested raises it and next_element lowers it at the closing bracket.
    int depth_ = 0;

    bool at_end() const { return index_ >= text_.size(); }
    // Unchecked read, so callers test at_end first.
    char peek() const { return text_[index_]; }

    // Only space, tab, line feed and carriage return are skipped; any other byte stops the loop
    // and is then judged as a token.
    void skip_whitespace() {
        while (!at_end()) {
            char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++index_;
        }
    }

    // `end` is the offset just past the offending character (the text's length at its end).
    [[noreturn]] void fail_before(std::size_t end, std::string_view reason) const {
        // Clamping makes an offset past the end report the text's last character, as fail_at_peek
        // gives at the end.
        end = std::min(end, text_.size());
        std::size_t line_start = 0;
        std::size_t line = 1;
        // Each line feed before the offending byte starts a new line; line_start ends just after
        // the last one.
        for (std::size_t i = 0; i < end; ++i) {
            if (text_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        std::size_t column = 0;
        for (std::size_t i = line_start; i < end; ++i) {
            // Continuation bytes (10xxxxxx) are not counted, so the column counts characters: in
            // "é!", failing at "!" gives column 2.
            if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
        }
        throw AppError::json(fmt::format("{} at line {} column {}", reason, line, column));
    }
    // The character at the current position is the offending one.
    [[noreturn]] void fail_at_peek(std::string_view reason) const { fail_before(index_ + 1, reason); }
    // The character just consumed is the offending one.
    [[noreturn]] void fail_at_consumed(std::string_view reason) const { fail_before(index_, reason); }

    // Literals, strings and negative numbers consume their first byte here. Arrays and objects
    // leave their bracket for enter_nested to consume.
    Json parse_value() {
        skip_whitespace();
        if (at_end()) fail_at_peek("EOF while parsing a value");
        switch (peek()) {
            case 'n': ++index_; expect_ident("ull"); return nullptr;
            case 't': ++index_; expect_ident("rue"); return true;
            case 'f': ++index_; expect_ident("alse"); return false;
            case '"': ++index_; return parse_string();
            case '[': return parse_array();
            case '{': return parse_object();
            case '-': ++index_; return parse_number(false);
            default:
                // A leading "+" or "." is no value and falls to "expected value"; fail_at_peek
                // never returns.
                if (peek() >= '0' && peek() <= '9') return parse_number(true);
                fail_at_peek("expected value");
        }
    }

    // Errors point at the byte just read: "trux" fails at the "x", and "tr" at the end names the
    // "r".
    void expect_ident(std::string_view rest) {
        for (char expected : rest) {
            if (at_end()) fail_at_consumed("EOF while parsing a value");
            char c = text_[index_++];
            if (c != expected) fail_at_consumed("expected ident");
        }
    }

    void enter_nested() {
        // Checked before the bracket is consumed, so the error points at the bracket that opens
        // one level too many.
        if (++depth_ > kMaxDepth) fail_at_peek("recursion limit exceeded");
        ++index_;
    }

    // Before each element of a list or object: false (with the closing bracket consumed) at its end,
    // otherwise true, with the comma between elements consumed.
    bool next_element(bool& first, char close, std::string_view eof_reason, std::string_view comma_reason) {
        // first is cleared after the first element, so every later element must be preceded by a
        // comma.
        skip_whitespace();
        if (at_end()) fail_at_peek(eof_reason);
        if (peek() == close) {
            ++index_;
            // The container's depth is released here, at its closing bracket, balancing
            // enter_nested.
            --depth_;
            return false;
        }
        if (!first) {
            if (peek() != ',') fail_at_peek(comma_reason);
            ++index_;
            skip_whitespace();
            if (at_end()) fail_at_peek("EOF while parsing a value");
            // A comma must be followed by a value: "[1,]" fails with trailing comma at the "]",
            // and "[1," with EOF.
            if (peek() == close) fail_at_peek("trailing comma");
        }
        first = false;
        return true;
    }

    Json parse_array() {
        enter_nested();
        Json array = Json::array();
        bool first = true;
        while (next_element(first, ']', "EOF while parsing a list", "expected `,` or `]`")) {
            Json element = parse_value();
            // Inside a dropped member the elements are still parsed, which checks them, but none
            // is kept.
            if (!dropping_) array.push_back(std::move(element));
        }
        return array;
    }

    Json parse_object() {
        enter_nested();
        Json object = Json::object();
        bool first = true;
        while (next_element(first, '}', "EOF while parsing an object", "expected `,` or `}`")) {
            // Keys must be strings; the quote is consumed here because parse_string starts after
            // it.
            if (peek() != '"') fail_at_peek("key must be a string");
            ++index_;
            std::string key = parse_string();
            skip_whitespace();
            if (at_end()) fail_at_peek("EOF while parsing an object");
            if (peek() != ':') fail_at_peek("expected `:`");
            ++index_;
            // Filtering happens only for members of the top-level object (depth 1) and compares
            // exact key bytes. Everything inside a kept member is kept, and a top-level array is
            // never filtered.
            const bool drop = filter_ && depth_ == 1 && !dropping_ &&
                              std::find(members_.begin(), members_.end(), key) == members_.end();
            if (drop) dropping_ = true;
            Json value = parse_value();
            // Reset after the value, so the next top-level member is judged afresh.
            if (drop) dropping_ = false;
            // A repeated key keeps its last value.
            if (!dropping_ && !drop) object[std::move(key)] = std::move(value);
        }
        return object;
    }

    // After the opening quote.
    std::string parse_string() {
        // Plain runs are copied whole, and escapes are handled between runs; each run must be
        // valid UTF-8 on its own.
        std::string out;
        for (;;) {
            std::size_t start = index_;
            while (!at_end()) {
                unsigned char c = static_cast<unsigned char>(peek());
                // A raw byte below 0x20 is forbidden inside a JSON string and ends the run, to
                // fail just below.
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++index_;
            }
            std::string_view plain = text_.substr(start, index_ - start);
            // fail_before takes the offset just past the offending byte, hence the + 1 after start
            // plus valid_utf8_prefix(plain).
            if (!is_valid_utf8(plain)) fail_before(start + valid_utf8_prefix(plain) + 1, "invalid unicode code point");
            out.append(plain);
            if (at_end()) fail_at_consumed("EOF while parsing a string");
            char c = text_[index_++];
            if (c == '"') return out;
            // Any byte here other than a quote or a backslash is a control byte below 0x20.
            if (c != '\\') fail_at_consumed("control character (\\u0000-\\u001F) found while parsing a string");
            parse_escape(out);
        }
    }

    void parse_escape(std::string& out) {
        if (at_end()) fail_at_consumed("EOF while parsing a string");
        char c = text_[index_++];
        switch (c) {
            case '"': out.push_back('"'); return;
            case '\\': out.push_back('\\'); return;
            case '/': out.push_back('/'); return;
            case 'b': out.push_back('\b'); return;
            case 'f': out.push_back('\f'); return;
            case 'n': out.push_back('\n'); return;
            case 'r': out.push_back('\r'); return;
            case 't': out.push_back('\t'); return;
            case 'u': break;
            default: fail_at_consumed("invalid escape");
        }
        std::uint32_t unit = read_hex4();
        // A unit from DC00 to DFFF may only follow a high surrogate, so on its own it fails.
        if (unit >= 0xDC00 && unit <= 0xDFFF) fail_at_consumed("lone leading surrogate in hex escape");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            for (char expected : {'\\', 'u'}) {
                if (at_end()) fail_at_consumed("EOF while parsing a string");
                if (text_[index_++] != expected) fail_at_consumed("unexpected end of hex escape");
            }
            std::uint32_t low = read_hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail_at_consumed("lone leading surrogate in hex escape");
            // For D83D then DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the largest result is
            // 0x10FFFF.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, unit);
    }

    std::uint32_t read_hex4() {
        // index_ never exceeds the size, so the subtraction cannot wrap; the cursor moves to the
        // end, so the error names the last character.
        if (text_.size() - index_ < 4) {
            index_ = text_.size();
            fail_at_consumed("EOF while parsing a string");
        }
        std::uint32_t value = 0;
        bool valid = true;
        for (int i = 0; i < 4; ++i) {
            char c = text_[index_ + i];
            int digit = c >= '0' && c <= '9' ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
            if (digit < 0) valid = false;
            // An invalid digit adds 0 so the loop completes, and the failure below discards the
            // value.
            value = value * 16 + static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
        }
        // All four digits are consumed first, so a bad digit is reported at the fourth digit's
        // column.
        index_ += 4;
        if (!valid) fail_at_consumed("invalid escape");
        return value;
    }

    bool peek_digit() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

    // At the first digit (after a "-" for negative numbers).
    Json parse_number(bool positive) {
        // For a negative number, start takes in the "-" already consumed by parse_value, so number
        // holds the whole literal.
        const std::size_t start = positive ? index_ : index_ - 1;
        if (at_end()) fail_at_consumed("EOF while parsing a value");
        char first = text_[index_++];
        if (first == '0') {
            // A leading zero may not be followed by another digit: "01" fails at the "1".
            if (peek_digit()) fail_at_peek("invalid number");
        } else if (first >= '1' && first <= '9') {
            while (peek_digit()) ++index_;
        } else {
            fail_at_consumed("invalid number");
        }
        // Any fraction or exponent makes the literal a double, even "1.0" or "1e2".
        bool integer = true;
        if (!at_end() && peek() == '.') {
            integer = false;
            ++index_;
            // A point needs a digit after it: "1." at the end fails with EOF, and "1.x" as invalid
            // number.
            if (!peek_digit()) fail_at_peek(at_end() ? "EOF while parsing a value" : "invalid number");
            while (peek_digit()) ++index_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integer = false;
            ++index_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++index_;
            if (at_end()) fail_at_consumed("EOF while parsing a value");
            char c = text_[index_++];
            // The exponent, after its optional sign, needs at least one digit: "1e+" and "1ex"
            // both fail.
            if (c < '0' || c > '9') fail_at_consumed("invalid number");
            while (peek_digit()) ++index_;
        }
        std::string_view number = text_.substr(start, index_ - start);
        if (integer) {
            // The magnitude is read without the sign. Digits too many for 64 bits make from_chars
            // fail, and the literal falls through to a double.
            std::string_view digits = positive ? number : number.substr(1);
            std::uint64_t magnitude = 0;
            auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
            if (error == std::errc() && end == digits.data() + digits.size()) {
                // Positive integers come back unsigned, up to 2^64-1.
                if (positive) return magnitude;
                // -0 and magnitudes beyond int64 are read as doubles.
                if (magnitude != 0 && magnitude <= std::uint64_t{1} << 63) {
                    // 0 - magnitude wraps in unsigned arithmetic: magnitude 5 gives -5, and 2^63
                    // gives the int64 minimum.
                    return static_cast<std::int64_t>(0 - magnitude);
                }
            }
        }
        // Reached for fractions, exponents, -0, and integers outside the ranges above.
        return parse_double(number);
    }

    Json parse_double(std::string_view number) {
        double value = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        // Overflow and underflow both report result_out_of_range; decimal_magnitude tells them
        // apart.
        if (error == std::errc::result_out_of_range) {
            // A positive magnitude means overflow, e.g. "1e400", which fails.
            if (decimal_magnitude(number) > 0) fail_at_consumed("number out of range");
            // Underflow, e.g. "-1e-400", reads as a zero with the literal's sign.
            return number.front() == '-' ? -0.0 : 0.0;  // underflow
        }
        return value;
    }

    // Roughly the power of ten of the number's leading digit; only its sign matters.
    static long long decimal_magnitude(std::string_view number) {
        if (number.front() == '-') number.remove_prefix(1);
        std::size_t mantissa_end = number.find_first_of("eE");
        long long exponent = 0;
        if (mantissa_end != std::string_view::npos) {
            std::string_view text = number.substr(mantissa_end + 1);
            bool negative = !text.empty() && text.front() == '-';
            if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
            for (char c : text) {
                // Capped at 2^40 so an exponent with many digits cannot overflow; only the sign of
                // the result is used.
                exponent = std::min<long long>(exponent * 10 + (c - '0'), 1LL << 40);
            }
            if (negative) exponent = -exponent;
        }
        std::string_view mantissa = number.substr(0, mantissa_end);
        std::size_t point = mantissa.find('.');
        std::string_view whole = mantissa.substr(0, point);
        // A whole part other than "0" adds its digit count to the exponent: "12.5e3" gives 3 + 2 =
        // 5, and "1e-400" gives -400 + 1 = -399.
        if (whole != "0") return exponent + static_cast<long long>(whole.size());
        std::string_view fraction = point == std::string_view::npos ? "" : mantissa.substr(point + 1);
        std::size_t first_nonzero = fraction.find_first_not_of('0');
        // A mantissa of only zeros is zero whatever its exponent, so it gets the lowest value and
        // never counts as overflow.
        if (first_nonzero == std::string_view::npos) return std::numeric_limits<long long>::min();
        // Leading zeros after the point lower the value: "0.05e-400" gives -400 - 1 = -401.
        return exponent - static_cast<long long>(first_nonzero);
    }
};

}  // namespace

// Parses the whole text and keeps every member.
Json parse_json_text(std::string_view text) { return Reader(text).parse_document(); }

// Only the top-level object's members are filtered, by exact key; dropped members are still fully
// checked.
Json parse_json_members(std::string_view text, std::span<const std::string_view> members) {
    return Reader(text, members, true).parse_document();
}

}  // namespace hl
