/*
 * Tests write_codex_config_files and restore_file_bytes on config.toml and auth.json in a
 * temporary directory. The first test passes invalid texts and checks that each is refused with
 * its own message while config.toml keeps its earlier bytes. The second checks that a null auth
 * text deletes auth.json and that deleting it again is accepted. It then checks that
 * restore_file_bytes deletes or writes a file, and throws when the path is a directory holding an
 * entry.
 */
#include "providers/provider_switch_config.h"

#include "platform/files.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

class CodexConfigFilesTest : public ::testing::Test {
protected:
    TempDir dir_;
    fs::path config() const { return dir_ / "config.toml"; }
    fs::path auth() const { return dir_ / "auth.json"; }
};

TEST_F(CodexConfigFilesTest, TextsAreCheckedBeforeAnyFileIsTouched) {
    write_file(config(), "old");
    struct Case {
        std::string config_text;
        std::optional<std::string> auth_text;
        std::string text;
    };
    // In each case one text breaks one rule while the other text is valid, so the expected message
    // names only that rule.
    const Case cases[] = {
        {"model = \"m\"", "{\"a\": ", "invalid auth.json: EOF while parsing a value at line 1 column 6"},
        {"model = \"m\"", "[1]", "auth.json must contain a JSON object"},
        {"other = 1", "{}", "config.toml must contain a non-empty string model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_APP_ERROR(write_codex_config_files(dir_.path(), c.config_text, c.auth_text, true), c.text);
        EXPECT_EQ(read_file(config()), "old");
    }
}

TEST_F(CodexConfigFilesTest, ClearingAuthRemovesItAndRestoringPutsFilesBack) {
    write_file(auth(), "{}");
    write_codex_config_files(dir_.path(), "model = \"m\"\n", std::nullopt, true);
    EXPECT_FALSE(fs::exists(auth()));
    write_codex_config_files(dir_.path(), "model = \"m\"\n", std::nullopt, true);  // already gone: fine

    restore_file_bytes(config(), std::nullopt);
    EXPECT_FALSE(fs::exists(config()));
    // Restoring absence over a file that is already missing raises no error.
    restore_file_bytes(config(), std::nullopt);
    restore_file_bytes(config(), "back");
    EXPECT_EQ(read_file(config()), "back");
    // The entry inside keeps this directory from being empty, so restoring absence at this path is
    // expected to throw.
    fs::create_directories(auth() / "x");
    EXPECT_APP_ERROR(restore_file_bytes(auth(), std::nullopt), ::testing::_);
}

}  // namespace
}  // namespace hl::test
