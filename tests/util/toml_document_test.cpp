/*
 * Tests the config.toml helpers: parsing into a toml::Document with errors that name the file, the
 * check for a root model string, reading root strings, and rendering a table back to key = value
 * lines that parse again to the same thing.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/app_error_assertions.h"
#include "util/app_error.h"
#include "providers/config_toml.h"
#include "util/json_fields.h"

namespace hl {
namespace {

TEST(TomlDocument, BlankTextIsAnEmptyDocument) {
    // Text made only of Unicode whitespace, including U+3000 and NBSP, counts as empty, and text()
    // then gives "" rather than the original whitespace.
    for (const char* text : {"", " \t\r\n\n", "\xE3\x80\x80\n\xC2\xA0"}) {
        toml::Document document = parse_toml_document(text);
        EXPECT_EQ(document.root().size(), 0u);
        EXPECT_EQ(document.text(), "");
    }
}

TEST(TomlDocument, ParseFailureNamesConfigToml) {
    // The parser's own message, with its caret line, is passed on after an "invalid config.toml: "
    // prefix.
    EXPECT_APP_ERROR(parse_toml_document("model =\n"), "invalid config.toml: TOML parse error at line 1, column 8\nmodel =\n       ^\nexpected a value");
}

// A model that is whitespace only, not a string, missing, or found only inside a table all get the
// same refusal. A syntax error keeps its own parse message instead.
TEST(TomlDocument, RequireConfigModelWantsANonBlankRootString) {
    const std::string refused = "config.toml must contain a non-empty string model";
    struct Case {
        const char* text;
        std::string error;
    };
    const Case cases[] = {
        {"model = \"   \"\n", refused},
        {"model = 5\n", refused},
        {"", refused},
        {"[profiles.x]\nmodel = \"gpt\"\n", refused},
        {"model = \n", "invalid config.toml: TOML parse error at line 1, column 9\nmodel = \n        ^\nexpected a value"},
    };
    EXPECT_NO_THROW(require_config_model("model = \"gpt\"\n"));
    for (const Case& c : cases) EXPECT_APP_ERROR(require_config_model(c.text), c.error) << c.text;
}

TEST(TomlDocument, StringValueOnlyForRootStrings) {
    // The value comes back untrimmed. A non-string, a table, a key given twice (which is not valid
    // TOML) or a blank document gives nullopt rather than an error.
    EXPECT_EQ(toml_string_value("model = \" gpt \"\n", "model"), " gpt ");
    EXPECT_EQ(toml_string_value("model = 5\n", "model"), std::nullopt);
    EXPECT_EQ(toml_string_value("[model]\nx = \"y\"\n", "model"), std::nullopt);
    EXPECT_EQ(toml_string_value("model = \"a\"\nmodel = \"b\"\n", "model"), std::nullopt);
    EXPECT_EQ(toml_string_value("  \n", "model"), std::nullopt);
}

// Plain keys keep their text as written, including quoting, trailing comments and multi-line
// arrays. Dotted keys, sub-tables and arrays of tables are folded into inline tables under their
// own key.
TEST(TomlDocument, KeyValueLinesKeepKeysAsWrittenAndParseBackUnderAHeader) {
    toml::Document document = parse_toml_document(
        "[mcp_servers.files]\n"
        "command = \"npx\"   # runner\n"
        "\"my key\" = 'x'\n"
        "args = [\n  \"-y\",\n]\n"
        "env = { A = \"1\" }\n"
        "opt.deep = true\n"
        "[mcp_servers.files.headers]\n"
        "\"X-Id\" = \"h\"\n"
        "[[mcp_servers.files.tools]]\n"
        "name = \"t\"\n"
        "[[mcp_servers.files.tools]]\n");
    toml::Item server = document.get("mcp_servers").get("files");
    std::string lines = render_key_value_lines(server);
    EXPECT_EQ(lines,
              "command = \"npx\"   # runner\n"
              "\"my key\" = 'x'\n"
              "args = [\n  \"-y\",\n]\n"
              "env = { A = \"1\" }\n"
              "opt = { deep = true }\n"
              "headers = { \"X-Id\" = \"h\" }\n"
              "tools = [{ name = \"t\" }, {}]\n");
    // toml_item_to_text gives the same lines without the last newline.
    EXPECT_EQ(toml_item_to_text(server), lines.substr(0, lines.size() - 1));

    // Putting the lines under a new header and parsing them again must give back the same members,
    // and must render to the same text.
    toml::Item back = parse_toml_document("[server]\n" + lines).get("server");
    EXPECT_EQ(back.string_member("my key"), "x");
    EXPECT_EQ(back.get("headers").string_member("X-Id"), "h");
    EXPECT_EQ(back.get("tools").size(), 2u);
    EXPECT_EQ(render_key_value_lines(back), lines);
}

// An empty table renders to nothing, not to a lone newline.
TEST(TomlDocument, EmptyTableGivesEmptyText) {
    toml::Document document = parse_toml_document("[t]\n");
    EXPECT_EQ(render_key_value_lines(document.get("t")), "");
    EXPECT_EQ(toml_item_to_text(document.get("t")), "");
}

}  // namespace
}  // namespace hl
