#pragma once
// Byte-level scanning shared by the parser and the decoders of accepted text. Every scan relies on the
// byte after the text being NUL (std::string guarantees it), so a look-ahead of one byte past a
// non-NUL byte never leaves the buffer.

#include <cstdint>
#include <string>
#include <string_view>

namespace hl::toml {

class Lexer {
public:
    Lexer(const char* base, const char* begin, const char* end) : base_(base), p_(begin), end_(end) {}

    // Where the scan stands; parse errors carry a position in the whole text.
    const char* pos() const { return p_; }

    // Scans a string that starts at pos() (any of the four forms) and leaves pos() after it; appends
    // the decoded value to `out` when given. Returns true when the text held an escape sequence.
    bool scan_string(std::string* out);

    // Checks one UTF-8 sequence at pos() (its first byte is >= 0x80) and steps over it.
    void scan_utf8();

    [[noreturn]] void fail(const char* at, std::string_view reason) const;

protected:
    static bool is_ws(char c) { return c == ' ' || c == '\t'; }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    bool at_end() const { return p_ >= end_; }

    const char* base_;
    const char* p_;
    const char* end_;

private:
    void scan_basic(std::string* out, bool multiline, bool& escaped);
    void scan_literal(std::string* out, bool multiline);
    void scan_escape(std::string* out, bool multiline);
    // A run of quotes inside a multi-line string: content, or the closing delimiter (true).
    bool scan_quote_run(char quote, std::string* out);
    void scan_newline_in_string(std::string* out);
};

// The message of a ParseError at byte `at` of `text` (column in characters), with the line and caret.
// A leading byte-order mark does not count as a column.
std::string parse_error_message(std::string_view text, std::size_t at, std::string_view reason,
                                std::uint32_t& line, std::uint32_t& column);

}  // namespace hl::toml
