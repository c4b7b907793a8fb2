/*
 * Scans and decodes TOML strings and checks UTF-8 between begin and end inside a text that starts
 * at base_. scan_string picks basic or literal, single- or multi-line, from the opening quotes.
 * The matching loop then copies plain runs and handles quotes, escapes, UTF-8 and line breaks one
 * at a time; a null output only validates. Every error goes through fail, which turns the position
 * into a line and column and throws ParseError with the message parse_error_message builds.
 */
#include "toml/lexer.h"

#include <algorithm>
#include <vector>

#include "toml/document.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace hl::toml {
namespace {

// Tab is the one control byte allowed; DEL counts as control.
bool is_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// Length of a valid UTF-8 sequence at `s` (first byte >= 0x80), or 0. Reads at most one byte past
// a byte that continues the sequence, so the NUL after the text stops it.
int utf8_length(const unsigned char* s) {
    unsigned char c = s[0];
    auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    // C0 and C1 are never lead bytes, since they could only encode ASCII again.
    if (c >= 0xC2 && c <= 0xDF) return cont(s[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // The second-byte range refuses overlong forms after E0 (E0 80 80 gives 0) and the
        // surrogate range after ED.
        unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return s[1] >= lo && s[1] <= hi && cont(s[2]) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // After F0 the second byte must be at least 90 to avoid overlong forms; after F4 it must
        // be at most 8F to stay within U+10FFFF.
        unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return s[1] >= lo && s[1] <= hi && cont(s[2]) && cont(s[3]) ? 4 : 0;
    }
    return 0;
}

}  // namespace

void Lexer::fail(const char* at, std::string_view reason) const {
    std::uint32_t line = 0, column = 0;
    auto text = std::string_view(base_, static_cast<std::size_t>(end_ - base_));
    std::string message = parse_error_message(text, static_cast<std::size_t>(at - base_), reason, line, column);
    throw ParseError(std::move(message), line, column);
}

void Lexer::scan_utf8() {
    // The end check refuses a sequence that end_ cuts off, even when the bytes past it are valid,
    // as when one value is decoded out of a larger text.
    int length = p_ < end_ ? utf8_length(reinterpret_cast<const unsigned char*>(p_)) : 0;
    if (length == 0 || p_ + length > end_) fail(p_, "invalid UTF-8");
    p_ += length;
}

bool Lexer::scan_string(std::string* out) {
    bool escaped = false;
    // Three equal quotes open a multi-line string, so "" is an empty single-line string:
    // scan_basic meets the closing quote at once.
    char quote = *p_;
    bool multiline = p_[1] == quote && p_[2] == quote;
    p_ += multiline ? 3 : 1;
    if (multiline) {
        // A line break right after the opening delimiter is not part of the value.
        if (*p_ == '\n') ++p_;
        else if (*p_ == '\r' && p_[1] == '\n') p_ += 2;
    }
    if (quote == '"') scan_basic(out, multiline, escaped);
    else scan_literal(out, multiline);
    return escaped;
}

// CRLF is stored as one LF; a lone CR fails.
void Lexer::scan_newline_in_string(std::string* out) {
    if (*p_ == '\r') {
        if (p_[1] != '\n') fail(p_, "carriage return without a line feed");
        ++p_;
    }
    ++p_;
    if (out) *out += '\n';
}

// One or two quotes are content. Three to five close the string, and all but the last three are
// content: five quotes after text add two quotes, then close. Six or more fail at the sixth.
bool Lexer::scan_quote_run(char quote, std::string* out) {
    const char* start = p_;
    while (p_ < end_ && *p_ == quote) ++p_;
    auto run = static_cast<std::size_t>(p_ - start);
    if (run < 3) {
        if (out) out->append(run, quote);
        return false;
    }
    if (run > 5) fail(start + 5, "too many quotes at the end of a multi-line string");
    if (out) out->append(run - 3, quote);
    return true;
}

void Lexer::scan_basic(std::string* out, bool multiline, bool& escaped) {
    for (;;) {
        // Copies plain bytes in runs; tab is not control, so it stays in the run.
        const char* run = p_;
        while (p_ < end_) {
            auto c = static_cast<unsigned char>(*p_);
            if (c == '"' || c == '\\' || is_control(c) || c >= 0x80) break;
            ++p_;
        }
        if (out) out->append(run, p_);
        if (p_ >= end_) fail(p_, "unterminated string");
        auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            if (!multiline) {
                ++p_;
                return;
            }
            if (scan_quote_run('"', out)) return;
        } else if (c == '\\') {
            escaped = true;
            scan_escape(out, multiline);
        } else if (c >= 0x80) {
            const char* start = p_;
            scan_utf8();
            if (out) out->append(start, p_);
        } else if (multiline && (c == '\n' || c == '\r')) {
            scan_newline_in_string(out);
        } else if (c == '\n' || c == '\r') {
            fail(p_, "unterminated string");
        } else {
            fail(p_, "control character in a string");
        }
    }
}

void Lexer::scan_escape(std::string* out, bool multiline) {
    // at stays on the backslash, where every escape error points.
    const char* at = p_;
    ++p_;
    char c = p_ < end_ ? *p_ : '\0';
    char simple = 0;
    switch (c) {
        case 'b': simple = '\b'; break;
        case 't': simple = '\t'; break;
        case 'n': simple = '\n'; break;
        case 'f': simple = '\f'; break;
        case 'r': simple = '\r'; break;
        case '"': simple = '"'; break;
        case '\\': simple = '\\'; break;
        default: break;
    }
    if (simple) {
        ++p_;
        if (out) *out += simple;
        return;
    }
    if (c == 'u' || c == 'U') {
        int digits = c == 'u' ? 4 : 8;
        ++p_;
        std::uint32_t cp = 0;
        for (int i = 0; i < digits; ++i) {
            int v = p_ < end_ ? hex_value(*p_) : -1;
            if (v < 0) fail(at, "invalid unicode escape");
            cp = cp * 16 + static_cast<std::uint32_t>(v);
            ++p_;
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail(at, "escape is not a unicode scalar value");
        if (out) append_utf8(*out, static_cast<char32_t>(cp));
        return;
    }
    if (multiline && (is_ws(c) || c == '\n' || c == '\r')) {
        // A backslash that ends a line drops the line break and the white space after it.
        while (p_ < end_ && is_ws(*p_)) ++p_;
        // Spaces may stand between the backslash and the line break, but a line break must follow
        // them.
        if (!(p_ < end_ && (*p_ == '\n' || (*p_ == '\r' && p_[1] == '\n')))) fail(at, "invalid escape sequence");
        // Blank lines are skipped too, so the value resumes at the first other character.
        while (p_ < end_) {
            if (is_ws(*p_) || *p_ == '\n') ++p_;
            else if (*p_ == '\r' && p_[1] == '\n') p_ += 2;
            else break;
        }
        return;
    }
    fail(at, "invalid escape sequence");
}

// The same loop as scan_basic without escapes: a backslash here is plain content.
void Lexer::scan_literal(std::string* out, bool multiline) {
    for (;;) {
        const char* run = p_;
        while (p_ < end_) {
            auto c = static_cast<unsigned char>(*p_);
            if (c == '\'' || is_control(c) || c >= 0x80) break;
            ++p_;
        }
        if (out) out->append(run, p_);
        if (p_ >= end_) fail(p_, "unterminated string");
        auto c = static_cast<unsigned char>(*p_);
        if (c == '\'') {
            if (!multiline) {
                ++p_;
                return;
            }
            if (scan_quote_run('\'', out)) return;
        } else if (c >= 0x80) {
            const char* start = p_;
            scan_utf8();
            if (out) out->append(start, p_);
        } else if (multiline && (c == '\n' || c == '\r')) {
            scan_newline_in_string(out);
        } else if (c == '\n' || c == '\r') {
            fail(p_, "unterminated string");
        } else {
            fail(p_, "control character in a string");
        }
    }
}

std::string parse_error_message(std::string_view text, std::size_t at, std::string_view reason,
                                std::uint32_t& line, std::uint32_t& column) {
    // Lines are counted by LF from after any BOM; at is clamped, so an end-of-text error lands on
    // the last line.
    std::size_t bom = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    at = std::min(at, text.size());
    std::size_t line_start = bom;
    line = 1;
    for (std::size_t i = bom; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    std::size_t line_end = text.find('\n', at);
    if (line_end == std::string_view::npos) line_end = text.size();
    // Drops the CR of a CRLF from the shown line unless the position is on the LF itself.
    if (line_end > line_start && line_end > at && text[line_end - 1] == '\r') --line_end;

    // The line as the user sees it: characters, with anything that is not printable UTF-8 shown as
    // U+FFFD, and at most 100 characters on either side of the position.
    auto char_length = [&](std::size_t i) -> std::size_t {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) return 1;
        auto length = static_cast<std::size_t>(utf8_length(reinterpret_cast<const unsigned char*>(text.data() + i)));
        // Invalid UTF-8, or a sequence running past the line end, counts one character per byte
        // and shows as U+FFFD.
        return length == 0 || i + length > line_end ? 1 : length;
    };
    column = 1;
    // Columns count characters: in "é = x" the '=' at the fourth byte is column 3.
    for (std::size_t i = line_start; i < line_end && i < at; i += char_length(i)) ++column;
    std::size_t caret = column - 1;
    // Shows characters first to last - 1 with "..." on each cut side: a caret at index 150 shows
    // characters 50 to 249.
    std::size_t first = caret > 100 ? caret - 100 : 0;
    std::size_t last = caret + 100;
    std::string shown, pad;
    bool more = false;
    std::size_t index = 0;
    for (std::size_t i = line_start; i < line_end; i += char_length(i), ++index) {
        if (index < first) continue;
        if (index >= last) {
            more = true;
            break;
        }
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = char_length(i);
        if (c == '\t') shown += '\t';
        else if (c >= 0x80 && length > 1) shown += text.substr(i, length);
        else if (c >= 0x80 || is_control(c)) shown += "\xEF\xBF\xBD";
        else shown += static_cast<char>(c);
        // The pad copies tabs, so the caret meets the same tab stops as the shown line.
        if (index < caret) pad += c == '\t' ? '\t' : ' ';
    }

    std::string message = "TOML parse error at line " + std::to_string(line) + ", column " + std::to_string(column) + "\n";
    if (first > 0) message += "...";
    message += shown;
    if (more) message += "...";
    message += "\n";
    // Three spaces line up with the leading "...".
    if (first > 0) message += "   ";
    message += pad;
    message += "^\n";
    message += reason;
    return message;
}

}  // namespace hl::toml
