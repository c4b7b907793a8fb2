/*
 * Checks preview_config_diff. Equal texts give no lines. Otherwise the output is two headers, then
 * every current line prefixed with '-', then every provider line prefixed with '+'.
 */
#include "providers/config_diff.h"

#include <gtest/gtest.h>

namespace hl {
namespace {

using Lines = std::vector<std::string>;

TEST(ConfigDiffTest, ListsEveryLineOfBothTexts) {
    EXPECT_EQ(preview_config_diff("a\n", "a\n"), Lines{});
    EXPECT_EQ(preview_config_diff("", "x\ny"),
              (Lines{"--- current/config.toml", "+++ provider/config.toml", "+x", "+y"}));
    // A "\r\n" ends a line, but a trailing lone "\r" stays in it, as "+b\r".
    EXPECT_EQ(preview_config_diff("a\r\nb\n", "a\nc\nb\r"),
              (Lines{"--- current/config.toml", "+++ provider/config.toml", "-a", "-b", "+a", "+c", "+b\r"}));
    EXPECT_EQ(preview_config_diff("a\n\n", "a\n"),
              (Lines{"--- current/config.toml", "+++ provider/config.toml", "-a", "-", "+a"}));
}

}  // namespace
}  // namespace hl
