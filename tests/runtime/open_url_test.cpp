/*
 * Checks open_url, which accepts only an absolute http or https URL, normalizes it and passes it
 * to xdg-open as one argument. The fake xdg-open writes its arguments to a temporary file and
 * renames it, so wait_for_file reads a complete file. Failures to start xdg-open come back as the
 * call's error.
 */
#include "runtime_fixture.h"

namespace hl::test {
namespace {

class OpenUrlTest : public RuntimeFixture {
protected:
    OpenUrlTest() {
        script(bin() / "xdg-open", "printf '%s\\n' \"$@\" > \"$HOME/opened.tmp\"\n/bin/mv \"$HOME/opened.tmp\" \"$HOME/opened\"\n");
    }
    fs::path opened() const { return home_.root() / "home/opened"; }
};

TEST_F(OpenUrlTest, HandsTheCanonicalUrlToXdgOpen) {
    EXPECT_EQ(call("open_url", {{"url", "  HTTPS://Example.COM"}}), nullptr);
    EXPECT_EQ(wait_for_file(opened()), "https://example.com/\n");
    // Removed so the next wait sees only the second call's file.
    fs::remove(opened());
    EXPECT_EQ(call("open_url", {{"url", "http://example.com/a b?q=1;rm -rf"}}), nullptr);
    // Spaces are percent-encoded, and the text after ";" arrives inside the same single argument.
    EXPECT_EQ(wait_for_file(opened()), "http://example.com/a%20b?q=1;rm%20-rf\n");
}

TEST_F(OpenUrlTest, RefusesAnythingButAbsoluteHttpUrls) {
    const std::pair<Json, const char*> cases[] = {
        {"", "invalid URL"},
        {"/just/a/path", "invalid URL"},
        {"http://", "invalid URL"},
        {"javascript:alert(1)", "only HTTP(S) URLs can be opened"},
        {"file:///etc/passwd", "only HTTP(S) URLs can be opened"},
        {"mailto:a@b.test", "only HTTP(S) URLs can be opened"},
        {"ftp://example.com/", "only HTTP(S) URLs can be opened"},
    };
    for (const auto& c : cases) EXPECT_APP_ERROR(call("open_url", {{"url", c.first}}), c.second) << c.first;
    EXPECT_APP_ERROR(call("open_url", {{"url", 5}}), "url: invalid type: integer `5`, expected a string");
    // A link longer than one argument may be is refused by the system, and the refusal reaches the answer.
    std::string huge = "https://example.com/" + std::string(1 << 20, 'a');
    // The path of 1,048,576 letters exceeds the system's argument limit, so the spawn fails and
    // that OS error is returned.
    EXPECT_APP_ERROR(call("open_url", {{"url", huge}}), "Argument list too long (os error 7)");
    fs::remove(bin() / "xdg-open");
    EXPECT_APP_ERROR(call("open_url", {{"url", "https://example.com"}}), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace hl::test
