// Reading the name, description and body of a SKILL.md.
#include <gtest/gtest.h>

#include "skills/skill_front_matter.h"

namespace hl {
namespace {

TEST(SkillFrontMatter, ScalarForms) {
    const struct {
        const char* raw;
        const char* value;
    } cases[] = {
        {" 'It''s here' ", "It's here"},
        {R"("a\tb")", "a\tb"},
        {R"("bad \q escape")", R"(bad \q escape)"},
        {" Lint # checks", "Lint"},
        {" a#b", "a#b"},
        {" '", "'"},
        {"  plain  ", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(front_matter_scalar(c.raw), c.value) << c.raw;
}

TEST(SkillFrontMatter, KeysBlocksAndBody) {
    const struct {
        const char* text;
        const char* name;
        const char* description;
        const char* body;
    } cases[] = {
        {"---\nname: Lint\ndescription: Checks code\nother: x\n---\n# Title\nBody\n", "Lint", "Checks code",
         "# Title\nBody"},
        // A later key replaces an earlier one; keys are case-sensitive and must start the line.
        {"---\nname: a\nname: b\nName: c\n  name: d\n---\n", "b", "", ""},
        {"---\ndescription: >\n  first\n\n  second\nname: n\n---\n", "n", "first second", ""},
        {"---\ndescription: |\n  first\n  second\n\n\tname: tab ends the block\n---\n", "", "first\nsecond", ""},
        // The block stops at the closing line even when that line is indented.
        {"---\ndescription: >\n  only\n  ---\nafter\n", "", "only", "after"},
        {"--- \r\nname: crlf\r\n\t---\r\nline\r\n", "crlf", "", "line"},
        // As Codex reads it, none of these is front matter: everything is body. An opening line without
        // a closing "---", an empty one, and one after a byte-order mark.
        {"---\nname: dots\n...\nrest", "", "", "---\nname: dots\n...\nrest"},
        {"---\nname: open\n# Head\n", "", "", "---\nname: open\n# Head\n"},
        {"---\n---\nrest", "", "", "---\n---\nrest"},
        {"\xEF\xBB\xBF---\nname: bom\n---\n", "", "", "\xEF\xBB\xBF---\nname: bom\n---\n"},
        {"no front matter\r\n", "", "", "no front matter\r\n"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SkillFrontMatter front = extract_skill_front_matter(c.text);
        EXPECT_EQ(front.name, c.name) << c.text;
        EXPECT_EQ(front.description, c.description) << c.text;
        EXPECT_EQ(front.body, c.body) << c.text;
    }
}

}  // namespace
}  // namespace hl
