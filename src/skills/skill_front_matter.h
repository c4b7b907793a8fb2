#pragma once
// The part of a SKILL.md that the skill list shows: the name and description of its front matter, and
// the body after it; and whether Codex loads it.

#include <optional>
#include <string>
#include <string_view>

namespace hl {

// The file whose presence makes a folder a skill (exact name).
inline constexpr std::string_view kSkillManifest = "SKILL.md";

struct SkillFrontMatter {
    std::string name;
    std::string description;
    std::string body;
    // Front matter as Codex finds it: delimited, with at least one line between the delimiters.
    bool found = false;
};

// Front matter is a first line "---" and a later line "---" (both trimmed of white space, as Codex
// reads them: a byte-order mark is no white space). Only the keys "name:" and "description:" at the
// very start of a line are read; the description may be a ">" or "|" block of lines that are empty or
// start with a space. Without front matter the body is the whole text. Never fails.
SkillFrontMatter extract_skill_front_matter(std::string_view text);

// Why Codex 0.169 does not load a skill of this manifest, in the words it reports the skill with;
// nothing when it loads it. Its YAML errors are not told apart: front matter that a YAML parser would
// refuse is taken as loaded.
std::optional<std::string> codex_skill_refusal(const SkillFrontMatter& front);

// A value after a key's colon: '…' with '' for a quote, "…" decoded as a JSON string (the inner text
// unchanged when that fails), else the text before the first " #", trimmed.
std::string front_matter_scalar(std::string_view raw);

}  // namespace hl
