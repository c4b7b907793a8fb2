/*
 * Tests the UTF-8 text helpers: trimming on Unicode White_Space, blank checks, ASCII-only
 * lowercasing, slug building with a fallback, and strict UTF-8 validation.
 */
#include <string>

#include <gtest/gtest.h>

#include "util/text.h"

namespace hl {
namespace {

// Trimming takes off code points with the Unicode White_Space property from both ends. Format
// characters stay, and so do bytes that do not form a complete sequence.
TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
    const struct {
        std::string input;
        std::string trimmed;
    } cases[] = {
        {"  a b \t\r\n", "a b"},
        {"\u3000\u00A0x\u2029\u0085", "x"},
        {"\u2000\u200Ax\u202F\u205F\u1680", "x"},
        {"\u200Bx\uFEFF", "\u200Bx\uFEFF"},  // zero-width space and BOM are not White_Space
        {"\x0B\x0Cx", "x"},
        {"", ""},
        {"a\xC3", "a\xC3"},  // a broken sequence at the end stays
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_unicode(c.input), c.trimmed) << c.input;
    }
    // A string counts as blank when trimming leaves nothing, so an empty string is blank too.
    EXPECT_TRUE(is_blank("\t\u3000 "));
    EXPECT_TRUE(is_blank(""));
    EXPECT_FALSE(is_blank(" x "));
}

TEST(Text, AsciiLowerLeavesOtherCharactersAlone) {
    EXPECT_EQ(ascii_lower("XHigh ÄÖ"), "xhigh ÄÖ");
}

// Letters and digits are lowercased and kept, as are ".", "_" and "-". Each run of other
// characters becomes one "-", which is why "à " gives a single dash. Leading and trailing "-" and
// "." are removed, but "_" is not. When nothing is left, the fallback is used.
TEST(Text, Slugify) {
    const struct {
        std::string input;
        std::string slug;
    } cases[] = {
        {"My Provider!", "my-provider"},
        {"  Déjà vu  ", "d-j-vu"},
        {"--.x.--", "x"},
        {"中文", "fallback"},
        {"a__b", "a__b"},
        {"_a_", "_a_"},
        {"a - b", "a---b"},
        {".", "fallback"},
        {"", "fallback"},
        {"A.B-C", "a.b-c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slugify(c.input, "fallback"), c.slug) << c.input;
    }
}

// Gives a value only for well-formed UTF-8. Surrogates, overlong forms, code points above U+10FFFF
// and truncated sequences are refused.
TEST(Text, Utf8OrNone) {
    EXPECT_EQ(utf8_or_none("\xC3\x28"), std::nullopt);
    EXPECT_EQ(utf8_or_none(""), std::optional<std::string>(""));
    EXPECT_EQ(utf8_or_none("d\xC3\xA9j\xC3\xA0 \xF0\x9F\x98\x80"), std::optional<std::string>("déjà 😀"));
    EXPECT_EQ(utf8_or_none("\xED\xA0\x80"), std::nullopt);      // surrogate
    EXPECT_EQ(utf8_or_none("\xC0\xAF"), std::nullopt);          // overlong "/"
    EXPECT_EQ(utf8_or_none("\xF4\x90\x80\x80"), std::nullopt);  // above U+10FFFF
    EXPECT_EQ(utf8_or_none("ab\xE4\xB8"), std::nullopt);        // cut short
}

}  // namespace
}  // namespace hl
