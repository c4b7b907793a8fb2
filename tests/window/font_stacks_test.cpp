/*
 * Tests how the page font stack is filtered down to the families installed on the machine, and
 * checks that the stack in the code matches the one declared in the page stylesheet.
 */
#include "window/font_stacks.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "support/test_paths.h"
namespace hl {
namespace {

// Families are matched to installed names by whole name, ignoring case. They are emitted in the
// stack's order with the stack's spelling, and always end with the generic sans-serif. When none
// are installed, only the generic family is left.
TEST(PageFontsTest, KeepsTheInstalledFamiliesInThePagesOrder) {
    struct Case {
        std::vector<std::string> installed;
        std::string css;
    };
    const std::vector<Case> cases{
        {{}, ":root{--sans:sans-serif !important}"},
        {{"DejaVu Sans", "WenQuanYi Micro Hei"}, ":root{--sans:sans-serif !important}"},
        // fontconfig's spelling may differ in case; the page's is kept. A name that only starts like
        // one of the stack's is another family.
        {{"segoe ui", "Microsoft YaHei UI Light", "Microsoft YaHei"},
         R"(:root{--sans:"Microsoft YaHei", "Segoe UI", sans-serif !important})"},
        {{"Segoe UI", "Microsoft YaHei", "Microsoft YaHei UI", "Segoe UI Variable Text"},
         R"(:root{--sans:"Segoe UI Variable Text", "Microsoft YaHei UI", "Microsoft YaHei", "Segoe UI", sans-serif !important})"},
    };
    for (const Case& c : cases) EXPECT_EQ(installed_page_fonts_css(c.installed), c.css);
}

// Reads the page stylesheet and finds the declaration of the font variable. The captured value
// runs to the first ";", and it must equal the stack built from kPageFonts and kPageGenericFont,
// so a change to one side without the other fails here.
TEST(PageFontsTest, TheStackIsThePageStylesheets) {
    std::ifstream file(test::source_dir() / "ui/src/styles.css");
    std::stringstream text;
    text << file.rdbuf();
    std::smatch declared;
    const std::string css = text.str();
    ASSERT_TRUE(std::regex_search(css, declared, std::regex(fmt::format(R"({}:\s*([^;]*);)", kPageFontsVariable))));
    EXPECT_EQ(declared[1].str(), font_stack_value(kPageFonts, kPageGenericFont));
}

}  // namespace
}  // namespace hl
