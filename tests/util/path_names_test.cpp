/*
 * Checks path-text helpers: taking the last plain component, comparing paths by component, a text
 * comparison that must sort exactly like sort_paths, and lossy UTF-8 repair.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "util/path_names.h"
#include "util/utf8_lossy.h"

namespace hl {
namespace {

TEST(PathFileName, LastPlainComponent) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"sub/config.toml", "config.toml"}, {"/a/b/", "b"},  {"/a/b/.", "b"}, {"config.toml", "config.toml"},
        {"..", std::nullopt},               {"/a/..", std::nullopt}, {"/", std::nullopt}, {"", std::nullopt},
        {".", std::nullopt},
    };
    // Trailing separators and "." are looked past, but ".", "..", the root and the empty text give
    // nullopt rather than a name.
    for (const auto& [text, expected] : cases) EXPECT_EQ(path_file_name(text), expected) << text;
}

TEST(SamePathComponents, IgnoresSeparatorNoiseOnly) {
    // Doubled separators, "." components and a trailing slash are ignored, but case, absolute
    // versus relative, and ".." all count.
    EXPECT_TRUE(same_path_components("/home/a/.codex", "/home//a/./.codex/"));
    EXPECT_FALSE(same_path_components("/home/a/.codex", "/home/a/.Codex"));
    EXPECT_FALSE(same_path_components("/home/a/.codex", "home/a/.codex"));
    EXPECT_FALSE(same_path_components("/home/a/x/../.codex", "/home/a/.codex"));
}

TEST(ResolvedPathTextLess, SortsAsPathsDo) {
    const std::vector<std::string> texts = {"/a/b-c", "/a/b/c", "/a/b",    "/a/bc", "/a/b\xC3\xA9", "/a/b\x01",
                                            "/a",     "/a/b.c", "/a/b/c/d", "/b",    "/a/B",          "/"};
    std::vector<std::filesystem::path> as_paths(texts.begin(), texts.end());
    sort_paths(as_paths);
    std::vector<std::string> sorted = texts;
    // Sorting the same texts with the comparison must give the order sort_paths gives, including
    // for bytes below '/', such as '-' and \x01, and for non-ASCII bytes.
    std::stable_sort(sorted.begin(), sorted.end(), resolved_path_text_less);
    EXPECT_EQ(sorted, std::vector<std::string>(as_paths.begin(), as_paths.end()));
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
    EXPECT_EQ(utf8_lossy("plain é"), "plain é");
    // The lead byte is followed by '(', which is not a continuation byte, so only that one byte is
    // replaced.
    EXPECT_EQ(utf8_lossy("a\xC3(b"), "a\xEF\xBF\xBD(b");
    // A truncated three-byte sequence is one replacement; a stray continuation byte is another.
    EXPECT_EQ(utf8_lossy("\xE2\x82(\x80"), "\xEF\xBF\xBD(\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy("\xE2\x82x"), "\xEF\xBF\xBDx");
    // The lead byte here cannot be followed by that second byte, so no prefix is valid and each of
    // the three bytes is replaced on its own.
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

}  // namespace
}  // namespace hl
