/*
 * Parses the front matter of a SKILL.md line by line. split_lines cuts the text into lines, and
 * extract_skill_front_matter looks for the opening and closing "---" lines. Between them it reads
 * only the name and description keys, through front_matter_scalar or read_block, and it joins the
 * lines after the closing one back into the body. codex_skill_refusal then judges that result: no
 * front matter, a blank description, or a name longer than 64 characters.
 */
#include "skills/skill_front_matter.h"

#include <optional>
#include <vector>

#include "util/app_error.h"
#include "util/json_text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace hl {
namespace {

// Codex refuses a longer name (counted in characters).
constexpr std::size_t kCodexSkillNameLimit = 64;

// Lines at line feeds, a carriage return before a line feed dropped; a final line feed starts no line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A carriage return is dropped only before a line feed, so a last line without one keeps
        // its "\r".
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool is_delimiter(std::string_view line) { return trim_unicode(line) == "---"; }

// A ">" or "|" description block from `lines[from]` up to `end`; `from` is left on the line that ended it.
std::string read_block(const std::vector<std::string_view>& lines, std::size_t& from, std::size_t end, bool folded) {
    std::string joined;
    bool first = true;
    // The block runs while lines are empty or start with a space. The first other line ends it and
    // stays in `from`, so the caller goes on from there: folded "  a", "", "  b", "name: x" gives
    // "a b".
    for (; from < end && (lines[from].empty() || lines[from].front() == ' '); ++from) {
        std::string_view line = trim_unicode(lines[from]);
        // Folded blocks skip empty lines, while literal ones keep them: literal "  a", "", "  b"
        // gives "a\n\nb". The final trim then drops trailing blank lines.
        if (folded && line.empty()) continue;
        if (!first) joined += folded ? ' ' : '\n';
        joined += line;
        first = false;
    }
    return folded ? joined : std::string(trim_unicode(joined));
}

}  // namespace

std::string front_matter_scalar(std::string_view raw) {
    std::string_view value = trim_unicode(raw);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
        std::string_view inner = value.substr(1, value.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < inner.size(); ++i) {
            out += inner[i];
            // A doubled quote becomes one, so 'it''s' gives it's; a lone quote is kept as it is.
            if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
        }
        return out;
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        try {
            Json decoded = parse_json_text(value);
            if (decoded.is_string()) return decoded.get<std::string>();
        } catch (const AppError&) {
            // Not a JSON string literal: the text between the quotes is the value.
        }
        return std::string(value.substr(1, value.size() - 2));
    }
    // A comment needs a space before "#": "a # note" gives "a", but "a#b" stays whole.
    return std::string(trim_unicode(value.substr(0, value.find(" #"))));
}

SkillFrontMatter extract_skill_front_matter(std::string_view text) {
    SkillFrontMatter result;
    const std::vector<std::string_view> lines = split_lines(text);
    std::optional<std::size_t> closing;
    if (!lines.empty() && is_delimiter(lines[0])) {
        for (std::size_t i = 1; i < lines.size() && !closing; ++i)
            if (is_delimiter(lines[i])) closing = i;
    }
    // Codex takes "---" right after the opening line for no front matter at all.
    if (!closing || *closing == 1) {
        result.body = std::string(text);
        return result;
    }
    result.found = true;

    // The loop moves `i` itself: after a block it resumes at the line that ended the block.
    for (std::size_t i = 1; i < *closing;) {
        std::string_view line = lines[i];
        if (line.starts_with("name:")) {
            result.name = front_matter_scalar(line.substr(5));
        } else if (line.starts_with("description:")) {
            // The offset 12 is the length of "description:", just as 5 is the length of "name:"
            // above.
            std::string_view value = trim_unicode(line.substr(12));
            if (value.starts_with('>') || value.starts_with('|')) {
                std::size_t next = i + 1;
                result.description = read_block(lines, next, *closing, value.front() == '>');
                i = next;
                continue;
            }
            result.description = front_matter_scalar(value);
        }
        ++i;
    }
    for (std::size_t i = *closing + 1; i < lines.size(); ++i) {
        // The body lines are joined with "\n", so "\r\n" endings become "\n" and a final line feed
        // is dropped.
        if (i > *closing + 1) result.body += '\n';
        result.body += lines[i];
    }
    return result;
}

std::optional<std::string> codex_skill_refusal(const SkillFrontMatter& front) {
    if (!front.found) return "missing YAML frontmatter delimited by ---";
    if (trim_unicode(front.description).empty()) return "missing field `description`";
    std::size_t characters = 0;
    // An invalid byte counts as one character and is skipped alone, so the count always ends.
    for (std::string_view rest = front.name; !rest.empty(); ++characters) {
        const std::optional<Utf8Char> c = decode_utf8(rest);
        rest.remove_prefix(c ? c->length : 1);
    }
    if (characters > kCodexSkillNameLimit)
        return "invalid name: exceeds maximum length of " + std::to_string(kCodexSkillNameLimit) + " characters";
    return std::nullopt;
}

}  // namespace hl
