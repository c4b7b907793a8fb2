/*
 * Wraps the TOML document library for config.toml. parse_toml_document turns blank text into an
 * empty document and parser failures into AppError; require_config_model and toml_string_value
 * both go through it. render_key_value_lines writes a table's entries back as "key = value" lines.
 * It uses the mutually recursive append_inline and append_inline_table to turn nested tables and
 * arrays of tables into inline forms, so the lines still parse under a header. White space here is
 * Unicode White_Space, read by a local lenient decoder rather than the strict one in utf8.cpp.
 */
#include "util/toml_document.h"

#include "util/app_error.h"

namespace hl {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at `i` and its length; invalid UTF-8 gives a non-space.
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
    // The lead byte alone picks the length: below 0x80 gives 1, below 0xE0 gives 2, below 0xF0
    // gives 3, otherwise 4.
    auto c = static_cast<unsigned char>(text[i]);
    length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // Leads 0x80 to 0xC1, or a sequence that would run past the end, give U+FFFD with length 1, so
    // callers advance one byte. Continuation bytes are not checked.
    if (c >= 0x80 && (c < 0xC2 || i + length > text.size())) {
        length = 1;
        return 0xFFFD;
    }
    // The mask keeps the lead's payload bits: 0x7F >> 2 = 0x1F, >> 3 = 0x0F, >> 4 = 0x07. For
    // example, E3 80 80 decodes to 0x3000, which counts as white space.
    char32_t cp = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return cp;
}

// Trims Unicode White_Space at both ends.
std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        if (!is_white_space(code_point_at(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        // The inner loop above steps back over at most three continuation bytes, never past begin,
        // to find a candidate lead byte.
        std::size_t length = 0;
        char32_t cp = code_point_at(text, start, length);
        // If the decoded character does not end exactly at `end` (stray continuation bytes) or is
        // not white space, trimming stops. Malformed tails are therefore kept.
        if (start + length != end || !is_white_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Declared ahead because append_inline and append_inline_table call each other for nested tables.
void append_inline(std::string& out, const toml::Item& item, bool line);

// A table of any form written as an inline table, so that it parses back where a value stands.
void append_inline_table(std::string& out, const toml::Item& table) {
    // An empty table writes "{}" rather than "{  }".
    if (table.size() == 0) {
        out += "{}";
        return;
    }
    out += "{ ";
    bool first = true;
    for (const toml::Item& entry : table.children()) {
        if (!first) out += ", ";
        first = false;
        out += entry.key_text();
        out += " = ";
        append_inline(out, entry, false);
    }
    out += " }";
}

void append_inline(std::string& out, const toml::Item& item, bool line) {
    using toml::Kind;
    Kind kind = item.kind();
    // Standard tables, and inline tables whose source text is empty, are rebuilt entry by entry.
    // An inline table that has source text falls to the last branch and keeps its text.
    if (kind == Kind::Table || (kind == Kind::InlineTable && item.source().empty())) {
        append_inline_table(out, item);
    } else if (kind == Kind::ArrayOfTables) {
        out += '[';
        bool first = true;
        for (const toml::Item& element : item.children()) {
            if (!first) out += ", ";
            first = false;
            append_inline_table(out, element);
        }
        out += ']';
    } else {
        // Scalars and arrays copy their TOML text as written. The trailing spacing and comment are
        // added only at line level, because a '#' comment inside an inline table would swallow the
        // closing brace.
        out += item.source();
        if (line) out += item.trailing();
    }
}

}  // namespace

toml::Document parse_toml_document(std::string_view text) {
    // Blank text never reaches the parser, so an empty or whitespace-only file reads as an empty
    // document.
    if (trim_white_space(text).empty()) return toml::Document();
    try {
        return toml::Document::parse(text);
    } catch (const toml::ParseError& error) {
        throw AppError::message("invalid config.toml: " + error.message());
    }
}

void require_config_model(std::string_view text) {
    toml::Document document = parse_toml_document(text);
    // string_member gives nothing for a missing or non-string "model". The string is tested for
    // blankness but not trimmed.
    std::optional<std::string> model = document.root().string_member("model");
    if (!model || trim_white_space(*model).empty()) throw AppError::message("config.toml must contain a non-empty string model");
}

std::optional<std::string> toml_string_value(std::string_view text, std::string_view key) {
    try {
        return parse_toml_document(text).root().string_member(key);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

std::string render_key_value_lines(const toml::Item& table) {
    std::string out;
    for (const toml::Item& entry : table.children()) {
        out += entry.key_text();
        out += " = ";
        append_inline(out, entry, true);
        out += '\n';
    }
    return out;
}

// Trimming removes the final line feed and any white space around the block. For example, "a =
// 1\n" becomes "a = 1".
std::string toml_item_to_text(const toml::Item& table) { return std::string(trim_white_space(render_key_value_lines(table))); }

}  // namespace hl
