// What a downloaded template body must be: plain text or a ZIP holding the file, within the limits.

#include <gtest/gtest.h>

#include "prompts/builtin_prompt_cache.h"
#include "prompts/remote_template.h"
#include "support/app_error_assertions.h"
#include "support/zip_builder.h"

namespace hl::test {
namespace {

// `expected` is "ok:" and the text a body is accepted as, or the error it is refused with.
void expect_validated(const std::string& bytes, const std::string& expected) {
    if (expected.rfind("ok:", 0) == 0)
        EXPECT_EQ(validate_remote_template(bytes, "guide.md"), expected.substr(3)) << bytes.substr(0, 20);
    else
        EXPECT_APP_ERROR(validate_remote_template(bytes, "guide.md"), expected) << bytes.substr(0, 20);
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
        // A web page is refused; Markdown that holds HTML further in is a text like any other.
        {"<!DOCTYPE html>\n<html></html>", std::string(kHtmlTemplateError)},
        {bom + "\n  <!doctype HTML>", std::string(kHtmlTemplateError)},
        {"<html lang=\"en\">", std::string(kHtmlTemplateError)},
        {"<HTML>", std::string(kHtmlTemplateError)},
        {"<htmlish>", "ok:<htmlish>"},
        {"# Title\n<html>", "ok:# Title\n<html>"},
    };
    for (const auto& c : cases) expect_validated(c.first, c.second);
    EXPECT_EQ(validate_remote_template(std::string(kTemplateTextLimit, 'x'), "guide.md").size(), kTemplateTextLimit);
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
    for (const auto& c : cases) expect_validated(c.first, c.second);
}

TEST(RemoteTemplate, ZipEntryIsCappedByTheBytesItInflatesTo) {
    // 64 MiB of zeros deflate to a few dozen KiB; the archive claims 10 bytes.
    std::string bomb = with_declared_size(make_zip({{"guide.md", std::string(64u << 20, '\0')}}), 10);
    ASSERT_LT(bomb.size(), kTemplateDownloadLimit);
    EXPECT_APP_ERROR(validate_remote_template(bomb, "guide.md"), "remote prompt file is too large");
}

TEST(RemoteTemplate, HtmlContentTypes) {
    for (const char* type : {"text/html", "Text/HTML; charset=utf-8", " text/html ", "application/xhtml+xml"})
        EXPECT_TRUE(is_html_content_type(type)) << type;
    for (const char* type : {"text/markdown", "text/plain; charset=utf-8", "application/octet-stream", "", "text/htmlx"})
        EXPECT_FALSE(is_html_content_type(type)) << type;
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
