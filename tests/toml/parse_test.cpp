// What the compliance suite does not check: how items were written, error texts, bad input.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/app_error_assertions.h"
#include "toml/document.h"
#include "util/json_fields.h"

namespace hl::toml {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Lt;
using ::testing::Not;
using ::testing::ResultOf;
using ::testing::StartsWith;

TEST(TomlParse, RecordsHowEachItemWasWritten) {
    // One item of each written form; the inline table counts as not a table here, and neither does
    // the array of tables.
    Document d = Document::parse(
        "v = 1\n"
        "i = { a = 1 }\n"
        "d.x = 1\n"
        "[h]\n"
        "[im.sub]\n"
        "[[aot]]\n");
    struct Case {
        const char* key;
        Kind kind;
        TableForm form;
        bool table;
    };
    const Case cases[] = {
        {"v", Kind::Integer, TableForm::None, false},      {"i", Kind::InlineTable, TableForm::None, false},
        {"d", Kind::Table, TableForm::Dotted, true},       {"h", Kind::Table, TableForm::Header, true},
        {"im", Kind::Table, TableForm::Implicit, true},    {"aot", Kind::ArrayOfTables, TableForm::None, false},
    };
    for (const Case& c : cases) {
        Item item = d.get(c.key);
        EXPECT_EQ(item.kind(), c.kind) << c.key;
        EXPECT_EQ(item.form(), c.form) << c.key;
        EXPECT_EQ(item.is_table(), c.table) << c.key;
    }
    // The root is a table, while a missing key gives a falsy item.
    EXPECT_TRUE(d.root().is_table());
    EXPECT_FALSE(d.get("missing"));
}

TEST(TomlParse, AMissingItemIsAbsentAndNoTable) {
    const Document d = Document::parse("[a]\nx = 1\n");
    // Asking for a key below a scalar and a default-constructed Item both give the same empty item
    // as a missing key.
    for (const Item& missing : {d.root().get("nope"), d.get("a").get("y"), d.get("a").get("x").get("z"), Item()}) {
        EXPECT_FALSE(missing);
        EXPECT_EQ(missing.kind(), Kind::Absent);
        EXPECT_EQ(missing.form(), TableForm::None);
        EXPECT_FALSE(missing.is_table());
    }
}

TEST(TomlParse, KeysCompareByTheirDecodedValue) {
    // "b", 'b' and the escaped a all decode to the same names, so the three headers extend one
    // table; key_text keeps the spelling first written.
    Document d = Document::parse("[a.\"b\"]\nx = 1\n[ a . 'b' . c ]\n[\"\\u0061\".b.d]\n");
    Item b = d.get("a").get("b");
    EXPECT_EQ(b.get("x").integer(), 1);
    EXPECT_TRUE(b.get("c").is_table());
    EXPECT_TRUE(b.get("d").is_table());
    EXPECT_EQ(b.key_text(), "\"b\"");
    // A literal key keeps its backslash text as written, whereas a basic key decodes its escapes.
    Document escaped = Document::parse("\"\\u0078\" = 1\ny = 2\n'\\u0078' = 3\n\"z\\t\" = 4\n");
    std::string keys;
    for (const Item& entry : escaped.root().children()) keys += std::string(entry.key()) + "|";
    EXPECT_EQ(keys, "x|y|\\u0078|z\t|");
    EXPECT_EQ(escaped.get("z\t").integer(), 4);
    // A second header for the same table, spelled differently, is a duplicate, and so is a header
    // for a table already made by dotted keys.
    EXPECT_THROW_TEXT(Document::parse("[a.\"b\"]\n[ a . 'b' ]\n"), ParseError, ::testing::_);
    EXPECT_THROW_TEXT(Document::parse("a.b.c = 1\n[a.b]\n"), ParseError, ::testing::_);
}

TEST(TomlParse, EntriesComeInDocumentOrderWithTheirSource) {
    // Sub-tables m and b follow the keys in the order written; source is the raw value text,
    // quotes included, while string_member gives nullopt for a non-string.
    Document d = Document::parse("[t]\nz = \"s\"  # note\na = [ 1, 2 ]\n[t.m]\n[t.b]\n");
    std::string keys;
    for (const Item& entry : d.get("t").children()) keys += std::string(entry.key()) + " ";
    EXPECT_EQ(keys, "z a m b ");
    EXPECT_EQ(d.get("t").get("z").source(), "\"s\"");
    EXPECT_EQ(d.get("t").get("z").trailing(), "  # note");
    EXPECT_EQ(d.get("t").string_member("z"), "s");
    EXPECT_EQ(d.get("t").string_member("a"), std::nullopt);
}

TEST(TomlParse, TrailingIsWhatFollowsAKeyValueLinesValue) {
    struct Case {
        const char* text;
        std::vector<const char*> path;
        const char* trailing;
    };
    // Trailing runs from the value's end to the line end, with the CR of CRLF excluded; for a
    // multi-line array it starts after the closing bracket; inline table entries, array elements
    // and header lines have none.
    const Case cases[] = {
        {"a = 1  # c\r\n", {"a"}, "  # c"},
        {"a = 1 \n", {"a"}, " "},
        {"a = 1\t# at the end", {"a"}, "\t# at the end"},
        {"a = [\n  1, # one\n] # all\n", {"a"}, " # all"},
        {"t = { x = 1 } # z\n", {"t"}, " # z"},
        {"t = { x = 1 } # z\n", {"t", "x"}, ""},
        {"d.e = 'v' #\n", {"d", "e"}, " #"},
        {"[h] # header\n", {"h"}, ""},
    };
    for (const Case& c : cases) {
        Item item = Document::parse(c.text).root();
        for (const char* key : c.path) item = item.get(key);
        EXPECT_EQ(item.trailing(), c.trailing) << c.text;
    }
    Document array = Document::parse("a = [1, 2] # c\n");
    for (const Item& element : array.get("a").children()) EXPECT_EQ(element.trailing(), "");
}

TEST(TomlParse, ErrorShowsLineColumnCaretAndReason) {
    // The format is the position line, the offending line, a caret line and the reason; column 6
    // is the line end right after "key =", where a value is missing.
    EXPECT_THROW_TEXT(Document::parse("a = 1\nkey =\n"), ParseError, "TOML parse error at line 2, column 6\nkey =\n     ^\nexpected a value");
    // Columns count characters; a tab before the position stays a tab under it.
    EXPECT_THROW_TEXT(Document::parse("s = \"é\"\tx\r\n"), ParseError, "TOML parse error at line 1, column 9\ns = \"é\"\tx\n       \t^\nexpected a line break or a comment");
    EXPECT_THROW_TEXT(Document::parse("a = 1\na = 2\n"), ParseError, "TOML parse error at line 2, column 1\na = 2\n^\nduplicate key `a`");
    // The leading bytes are neither counted nor echoed; the caret stands just past x, where `=` is
    // missing.
    EXPECT_THROW_TEXT(Document::parse("\xEF\xBB\xBF" "x"), ParseError, "TOML parse error at line 1, column 2\nx\n ^\nexpected `=` after a key");
}

TEST(TomlParse, BadInputGivesAnErrorWithPrintableText) {
    // Inputs with NUL bytes, a bare CR, bytes that are not valid UTF-8, very deep nesting, and a
    // megabyte unterminated string.
    const std::string cases[] = {
        std::string("a = \"x\0y\"\n", 10),
        std::string("a = 1\0\n", 7),
        "a = 1\rb = 2\n",
        "a = \"\xC3\x28\"\n",
        "# \xED\xA0\x80 surrogate\n",
        "a = " + std::string(100000, '['),
        "a = " + std::string(100000, '{') + "b = 1",
        "a = \"" + std::string(1 << 20, 'x'),
        "k = [1,\n" + std::string(5000, '[') + std::string(5000, ']') + "]\n",
    };
    for (const std::string& text : cases) {
        // The message must start with the position, hold no NUL, and stay under 2000 characters,
        // so a huge offending line is never echoed in full.
        EXPECT_THROW_TEXT(Document::parse(text), ParseError,
                          AllOf(StartsWith("TOML parse error at line "), Not(HasSubstr(std::string(1, '\0'))),
                                ResultOf([](const std::string& message) { return message.size(); }, Lt(2000u))));
    }
}

TEST(TomlParse, NestingUpToTheLimitIsAccepted) {
    // 100 nested arrays are accepted and print back byte for byte.
    std::string text = "a = " + std::string(100, '[') + std::string(100, ']') + "\n";
    EXPECT_EQ(Document::parse(text).text(), text);
}

// Each key part, array of tables element, array element and inline table entry is one level; the
// deepest item may stand 256 levels below the root.
TEST(TomlParse, TheDepthLimitCountsEveryLevel) {
    auto parts = [](int n) {
        std::string key;
        for (int i = 0; i < n; ++i) key += ".k";
        return key;
    };
    auto arrays = [](int n, const std::string& inner) { return std::string(n, '[') + inner + std::string(n, ']'); };
    struct Case {
        std::string text;
        bool accepted;
    };
    // Worked counts: [x + 255 parts] is 256 levels; an array-of-tables element adds one, so 254
    // parts fill it; v = [1] puts element 1 at 257 while v = 1 stays at 256; in arrays(253, …) a,
    // 252 arrays and the inline table make 254, b and c reach 256, so an empty array is allowed
    // but [1] is not.
    const Case cases[] = {
        {"[x" + parts(255) + "]\n", true},
        {"[x" + parts(256) + "]\n", false},
        {"[[x]]\n[x" + parts(254) + "]\n", true},  // x, its element, then the parts
        {"[[x]]\n[x" + parts(255) + "]\n", false},
        {"[[x]]\n[[x" + parts(253) + "]]\n", true},
        {"[[x]]\n[[x" + parts(254) + "]]\n", false},
        {"[[x]]\n[x" + parts(253) + "]\nv = 1\n", true},
        {"[[x]]\n[x" + parts(253) + "]\nv = [1]\n", false},
        {"[t]\nv" + parts(254) + " = 1\n", true},
        {"[t]\nv" + parts(255) + " = 1\n", false},
        {"a = " + arrays(255, "1") + "\n", true},
        {"a = " + arrays(256, "1") + "\n", false},
        {"a = " + arrays(253, "{ b.c = 1 }") + "\n", true},
        {"a = " + arrays(253, "{ b.c = [] }") + "\n", true},
        {"a = " + arrays(253, "{ b.c = [1] }") + "\n", false},
    };
    // Rejected depths must say "nest too deeply", not fail for some other reason.
    for (const Case& c : cases) {
        if (c.accepted) EXPECT_NO_THROW(Document::parse(c.text)) << c.text.substr(0, 40);
        else EXPECT_THROW_TEXT(Document::parse(c.text), ParseError, HasSubstr("nest too deeply"));
    }
}

}  // namespace
}  // namespace hl::toml
