#pragma once
// The page's text font stack cut down to the families installed on this machine, as a style sheet the
// shell adds before the page loads. WebKit looks every family of the stack up in turn, and one that is
// not installed costs it fontconfig searches for each face the first paint uses (tens of milliseconds
// for the frame, before anything shows); the text comes out the same without it.

#include <string>
#include <string_view>
#include <vector>

namespace hl {

// The text stack of ui/src/styles.css (its --sans), before the generic family; a test holds the two in
// step.
inline constexpr std::string_view kPageFontsVariable = "--sans";
inline const std::vector<std::string_view> kPageFonts{"Segoe UI Variable Text", "Microsoft YaHei UI", "Microsoft YaHei",
                                                      "Segoe UI"};
inline constexpr std::string_view kPageGenericFont = "sans-serif";

// CSS writes the stack as the page's stylesheet does: `"Family A", "Family B", generic`.
inline std::string font_stack_value(const std::vector<std::string_view>& families, std::string_view generic) {
    std::string value;
    for (std::string_view family : families) value.append("\"").append(family).append("\", ");
    return value.append(generic);
}

// CSS compares family names without regard to (ASCII) case.
inline bool same_font_family(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// A user style sheet whose important declaration replaces the page's text stack with its families that
// are `installed` (the names fontconfig gives), in the page's order, then the generic family.
inline std::string installed_page_fonts_css(const std::vector<std::string>& installed) {
    std::vector<std::string_view> present;
    for (std::string_view family : kPageFonts)
        for (const std::string& name : installed)
            if (same_font_family(family, name)) {
                present.push_back(family);
                break;
            }
    return std::string(":root{").append(kPageFontsVariable).append(":").append(font_stack_value(present, kPageGenericFont)).append(" !important}");
}

}  // namespace hl
