/*
 * Builds the switch preview's diff: split_text_lines cuts each text into views over it, and
 * preview_config_diff copies every line of the current text with "-" and every line of the new one
 * with "+". The views point into the caller's text, so each line is copied into a string before
 * the diff is returned.
 */
#include "providers/config_diff.h"

namespace hl {

std::vector<std::string_view> split_text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        std::string_view line = text.substr(0, end);
        // Only one "\r" directly before "\n" is dropped. A final "\n" adds no empty line: "a\n"
        // gives one line, not two.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string> preview_config_diff(std::string_view current, std::string_view next) {
    std::vector<std::string> diff;
    if (current == next) return diff;
    diff.emplace_back("--- current/config.toml");
    diff.emplace_back("+++ provider/config.toml");
    for (std::string_view line : split_text_lines(current)) diff.push_back("-" + std::string(line));
    for (std::string_view line : split_text_lines(next)) diff.push_back("+" + std::string(line));
    return diff;
}

}  // namespace hl
