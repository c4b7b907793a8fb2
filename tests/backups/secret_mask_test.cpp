#include <gtest/gtest.h>

#include "backups/secret_mask.h"

namespace hl {
namespace {

TEST(MaskJsonValuesInLine, KeysStayValuesAreMasked) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(  "OPENAI_API_KEY": "sk-proj-abcdefghijklmnop",)", R"(  "OPENAI_API_KEY": "sk-…mnop",)"},
        {R"({"OPENAI_API_KEY":"sk-1234567890abcdef"})", R"({"OPENAI_API_KEY":"sk-…cdef"})"},
        {R"("tokens": {"access_token": "short", "n": 12, "ok": true, "x": null})",
         R"("tokens": {"access_token": "…", "n": 12, "ok": true, "x": null})"},
        {R"(  "list": ["secret-value-in-array-1"])", R"(  "list": ["sec…ay-1"])"},
        // Escaped quotes do not end the value early; an unterminated value hides the rest of the line.
        {R"("k": "ab\"cdefghijklmnop")", R"("k": "ab\…mnop")"},
        {R"("k": "sk-unterminated-secret)", R"("k": "sk-…cret)"},
        // Text that is not JSON at all is masked word by word.
        {"sk-bare-key-in-clear-text", "sk-…text"},
        {R"("empty": "")", R"("empty": "")"},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(mask_json_values_in_line(line), expected) << line;
}

TEST(MaskSecret, CountsCharactersNotBytes) {
    EXPECT_EQ(mask_secret("ééééééééééééé"), "ééé…éééé");
    EXPECT_EQ(mask_secret("elevenchars"), "…");
}

}  // namespace
}  // namespace hl
