#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace hl {
// The switch preview's diff: nothing for equal texts, else the two header lines, every current line
// with "-" and every new line with "+" (no context, no pairing).
std::vector<std::string> preview_config_diff(std::string_view current, std::string_view next);

// Lines cut after each "\n"; the "\n" and a "\r" before it are dropped, a final piece without "\n"
// is a line as it is.
std::vector<std::string_view> split_text_lines(std::string_view text);
}  // namespace hl
