/*
 * Masks secrets for a preview: mask_secret splits a value into UTF-8 code points and keeps at most
 * a few at each end, while mask_json_values_in_line scans one line left to right, copying
 * structure, keys and plain literals and sending every other quoted string or bare word through
 * mask_secret.
 */
#include "backups/secret_mask.h"

#include <cctype>
#include <vector>

namespace hl {
namespace {

constexpr std::size_t kShownPrefix = 3;
constexpr std::size_t kShownSuffix = 4;
// Below this many characters the visible ends would give away too much of the value.
constexpr std::size_t kShortestPartlyShown = 12;

// A new piece starts at each byte that is not a UTF-8 continuation byte (10xxxxxx), so the visible
// ends never cut a multi-byte character in half; empty text gives no pieces.
std::vector<std::string_view> code_points(std::string_view text) {
    std::vector<std::string_view> points;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= text.size(); ++i) {
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            points.push_back(text.substr(start, i - start));
            start = i;
        }
    }
    return points;
}

bool is_structural(char c) { return c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ','; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_plain_literal(std::string_view word) {
    if (word == "true" || word == "false" || word == "null") return true;
    if (word.empty()) return false;
    for (char c : word) {
        // Any word made only of digits, signs, dots and e/E stays, so numbers such as -1.5e3 are
        // shown as they are.
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string mask_secret(std::string_view value) {
    if (value.empty()) return "";
    const auto points = code_points(value);
    // A 20-point key "sk-abcdefghijklmnopq" becomes "sk-…nopq"; an 11-point value gives "…" alone.
    if (points.size() < kShortestPartlyShown) return "…";
    std::string masked;
    for (std::size_t i = 0; i < kShownPrefix; ++i) masked.append(points[i]);
    masked.append("…");
    for (std::size_t i = points.size() - kShownSuffix; i < points.size(); ++i) masked.append(points[i]);
    return masked;
}

std::string mask_json_values_in_line(std::string_view line) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (is_space(c) || is_structural(c)) {
            out.push_back(c);
            ++i;
            continue;
        }
        if (c == '"') {
            std::size_t end = i + 1;
            while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
            if (end >= line.size()) {
                // No closing quote is added here, and the scan stops.
                out.append("\"").append(mask_secret(line.substr(i + 1)));
                break;
            }
            const std::string_view content = line.substr(i + 1, end - i - 1);
            std::size_t next = end + 1;
            while (next < line.size() && is_space(line[next])) ++next;
            // A string is a key only when the next character that is not white space is ":".
            const bool is_key = next < line.size() && line[next] == ':';
            out.append("\"").append(is_key ? std::string(content) : mask_secret(content)).append("\"");
            i = end + 1;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && !is_space(line[end]) && !is_structural(line[end]) && line[end] != '"') ++end;
        const std::string_view word = line.substr(i, end - i);
        out.append(is_plain_literal(word) ? std::string(word) : mask_secret(word));
        i = end;
    }
    return out;
}

}  // namespace hl
