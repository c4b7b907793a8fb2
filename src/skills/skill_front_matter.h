#pragma once
// The part of a SKILL.md that the skill list shows: the name and description of its front matter, and
// the body after it.

#include <string>
#include <string_view>

namespace hl {

struct SkillFrontMatter {
    std::string name;
    std::string description;
    std::string body;
};

// Front matter is a first line "---" and a later line "---" or "..." (both trimmed). Only the keys
// "name:" and "description:" at the very start of a line are read; the description may be a ">" or
// "|" block of lines that are empty or start with a space. Without front matter the body is the whole
// text. Leading byte-order marks are skipped. Never fails.
SkillFrontMatter extract_skill_front_matter(std::string_view text);

// A value after a key's colon: '…' with '' for a quote, "…" decoded as a JSON string (the inner text
// unchanged when that fails), else the text before the first " #", trimmed.
std::string front_matter_scalar(std::string_view raw);

}  // namespace hl
