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
    // An expected value beginning "ok:" is compared, from its fourth character on, with the
    // accepted text. Failures show the first 20 bytes of the body.
    if (expected.rfind("ok:", 0) == 0)
        EXPECT_EQ(validate_remote_template(bytes, "guide.md"), expected.substr(3)) << bytes.substr(0, 20);
    else
        EXPECT_APP_ERROR(validate_remote_template(bytes, "guide.md"), expected) << bytes.substr(0, 20);
}

TEST(RemoteTemplate, PlainTextChecks) {
    // The UTF-8 byte order mark.
    const std::string bom = "\xEF\xBB\xBF";
    const std::string html = "remote prompt is an HTML page, not a template's Markdown text";
    const std::string json = "remote prompt is a JSON document, not a template's Markdown text";
    const std::string xml = "remote prompt is an XML document, not a template's Markdown text";
    // The download limit is checked on the raw bytes and the text limit on the text, each with its
    // own message. Every leading BOM, even a repeated one, is removed before the blank check and
    // from the returned text, while a BOM after the first character stays.
    const std::pair<std::string, std::string> cases[] = {
        {"", "remote prompt is empty"},
        {std::string(kTemplateDownloadLimit + 1, 'x'), "remote prompt download is too large"},
        {std::string(kTemplateTextLimit + 1, 'x'), "remote prompt content is too large"},
        {"ab\xff", "remote prompt is not valid UTF-8"},
        {" \n\t\r\n", "remote prompt content is empty"},
        {bom + bom + " \n", "remote prompt content is empty"},
        {bom + bom + "  text \n", "ok:  text \n"},
        {"a" + bom, "ok:a" + bom},
        // A web page or an error body is refused; Markdown that holds HTML, or begins with a comment,
        // is a text like any other.
        {"<!DOCTYPE html>\n<html></html>", html},
        {bom + "\n  <!doctype HTML>", html},
        {"<html lang=\"en\">", html},
        {"<HTML>", html},
        {"<!-- served by the proxy -->\n<!DOCTYPE html><html><body>Sign in</body></html>", html},
        {"<!-- a -->  <!-- b -->\n<html>", html},
        {"<htmlish>", "ok:<htmlish>"},
        {"# Title\n<html>", "ok:# Title\n<html>"},
        {"<!-- generated -->\n# Guide\n", "ok:<!-- generated -->\n# Guide\n"},
        {"<div align=\"center\">logo</div>\n\n# Guide\n", "ok:<div align=\"center\">logo</div>\n\n# Guide\n"},
        {"{\"message\": \"Not Found\", \"status\": 404}\n", json},
        {" [\"rate limited\"]", json},
        {"[link](https://example.test) is where to start\n", "ok:[link](https://example.test) is where to start\n"},
        {"{not json} but a brace\n", "ok:{not json} but a brace\n"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>NoSuchKey</Code></Error>", xml},
        {"<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>\n", xml},
    };
    for (const auto& c : cases) expect_validated(c.first, c.second);
    // A body of exactly kTemplateTextLimit bytes is accepted whole.
    EXPECT_EQ(validate_remote_template(std::string(kTemplateTextLimit, 'x'), "guide.md").size(), kTemplateTextLimit);
}

// The entry is matched by exact, case-sensitive base name after the last "/" or "\", and other
// entries are ignored. A directory entry of that name does not count, two matches are refused, and
// the matched content faces the same checks as plain text. A body that starts with "PK" but holds
// no archive gets the archive reader's error.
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

// Types are compared case-insensitively, after trimming and without parameters, and +json suffixes
// count as JSON. XHTML counts as HTML, not XML. Only whole type names match, so "text/htmlx" and
// an empty type pass.
TEST(RemoteTemplate, ForeignContentTypes) {
    const std::pair<const char*, const char*> refused[] = {
        {"text/html", "an HTML page"},
        {"Text/HTML; charset=utf-8", "an HTML page"},
        {" text/html ", "an HTML page"},
        {"application/xhtml+xml", "an HTML page"},
        {"application/json", "a JSON document"},
        {"application/problem+json; charset=utf-8", "a JSON document"},
        {"application/xml", "an XML document"},
        {"text/xml", "an XML document"},
    };
    for (const auto& entry : refused) {
        const char* type = entry.first;
        EXPECT_APP_ERROR(refuse_foreign_content_type(type),
                         std::string("remote prompt is ") + entry.second + ", not a template's Markdown text") << type;
    }
    for (const char* type : {"text/markdown", "text/plain; charset=utf-8", "application/octet-stream", "", "text/htmlx"})
        EXPECT_NO_THROW(refuse_foreign_content_type(type)) << type;
}

// Only https URLs pass, with the host matched case-insensitively and any port allowed. User info,
// a query or a fragment refuses the URL, as does a host that merely begins with the allowed name
// or a URL lacking a scheme or host.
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
