// What a downloaded template body must be: plain text or a ZIP holding the file, within the limits.

#include <gtest/gtest.h>

#include "prompts/builtin_prompt_cache.h"
#include "prompts/remote_template.h"
#include "support/error_text.h"
#include "support/zip_builder.h"

namespace hl::test {
namespace {

std::string validate(std::string_view bytes) {
    try {
        return "ok:" + validate_remote_template(bytes, "guide.md");
    } catch (const AppError& error) {
        return error.text();
    }
}

TEST(RemoteTemplate, PlainTextChecks) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::pair<std::string, std::string> cases[] = {
        {"", "remote prompt is empty"},
        {std::string(kTemplateDownloadLimit + 1, 'x'), "remote prompt download is too large"},
        {std::string(kTemplateTextLimit + 1, 'x'), "remote prompt content is too large"},
        {"ab\xff", "remote prompt is not valid UTF-8"},
        {" \n\t\r\n", "remote prompt content is empty"},
        {bom + bom + " \n", "remote prompt content is empty"},
        {bom + bom + "  text \n", "ok:  text \n"},
        {"a" + bom, "ok:a" + bom},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(validate(bytes), expected) << bytes.substr(0, 20);
    EXPECT_EQ(validate(std::string(kTemplateTextLimit, 'x')).size(), 3 + kTemplateTextLimit);
}

TEST(RemoteTemplate, ZipHoldingTheFile) {
    const std::pair<std::string, std::string> cases[] = {
        {make_zip({{"docs/guide.md", "from zip"}, {"other.md", "x"}}), "ok:from zip"},
        {make_zip({{"a\\guide.md", "backslash"}}), "ok:backslash"},
        {make_zip({{"a/guide.md", "1"}, {"b/guide.md", "2"}}), "remote prompt ZIP contains duplicate target files"},
        {make_zip({{"Guide.md", "x"}}), "remote prompt ZIP does not contain the target file"},
        {make_zip({{"guide.md/", ""}, {"x.md", "x"}}), "remote prompt ZIP does not contain the target file"},
        {make_zip({{"guide.md", std::string(kTemplateTextLimit + 1, 'x')}}), "remote prompt file is too large"},
        {make_zip({{"guide.md", "\xff"}}), "remote prompt is not valid UTF-8"},
        {make_zip({{"guide.md", "  "}}), "remote prompt content is empty"},
        {"PK but no archive", "Not a zip archive"},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(validate(bytes), expected);
}

TEST(RemoteTemplate, ZipEntryIsCappedByTheBytesItInflatesTo) {
    // 64 MiB of zeros deflate to a few dozen KiB; the archive claims 10 bytes.
    std::string bomb = with_declared_size(make_zip({{"guide.md", std::string(64u << 20, '\0')}}), 10);
    ASSERT_LT(bomb.size(), kTemplateDownloadLimit);
    EXPECT_EQ(validate(bomb), "remote prompt file is too large");
}

TEST(RemoteTemplate, SourceUrlTest) {
    const std::pair<const char*, bool> cases[] = {
        {"https://templates.test/p/a.md", true},
        {"https://templates.test:8443/p/a.md", true},
        {"https://TEMPLATES.test/p/a.md", true},
        {"http://templates.test/p/a.md", false},
        {"https://elsewhere.test/p/a.md", false},
        {"https://templates.test.evil.test/a.md", false},
        {"https://templates.test/p/a.md?x=1", false},
        {"https://templates.test/p/a.md#f", false},
        {"https://user@templates.test/a.md", false},
        {"https://:pw@templates.test/a.md", false},
        {"templates.test/a.md", false},
        {"https://", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(is_allowed_template_url(url, "templates.test"), allowed) << url;
}

}  // namespace
}  // namespace hl::test
