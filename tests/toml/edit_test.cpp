// Edits of the TOML document: exact texts, so any byte an edit should not touch is checked too.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "toml/document.h"
#include "util/app_error.h"

namespace hl::toml {
namespace {

// Parses the text, runs the edit on it, then parses the result again, so an edit that leaves text
// that will not parse makes the test throw; the returned text is compared whole, so spacing,
// comments and line ends outside the edit are checked as well.
std::string edited(std::string_view text, const std::function<void(Document&)>& edit) {
    Document document = Document::parse(text);
    edit(document);
    // The reparsed document is thrown away; only the ParseError it would raise matters.
    Document::parse(document.text());  // every edit leaves text that parses
    return document.text();
}

// The entries every set_table test writes, in this order; provider_lines below is the exact text
// they must give, one key/value line each, so both the order of NewEntry items and their
// formatting are fixed by these tests.
const std::vector<NewEntry> provider = {
    {"name", std::string("New")},
    {"base_url", std::string("https://api.example.com/v1")},
    {"wire_api", std::string("responses")},
    {"requires_openai_auth", true},
};
const std::string provider_lines =
    "name = \"New\"\nbase_url = \"https://api.example.com/v1\"\nwire_api = \"responses\"\nrequires_openai_auth = true\n";

TEST(TomlEdit, SetRootStringReplacesOnlyTheValue) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // In order: the spacing and the comment around the old value stay; a multi-line array becomes
    // one line and its inner lines go; a CRLF line end stays after an inline table; a quoted key
    // keeps its quotes while the literal string becomes a basic string.
    const Case cases[] = {
        {"model   =  5   # old\nx = 1\n", "model   =  \"gpt\"   # old\nx = 1\n"},
        {"a = 1\nmodel = [\n  1,\n  2,\n]\nb = 2\n", "a = 1\nmodel = \"gpt\"\nb = 2\n"},
        {"model = { a = 1 }\r\n", "model = \"gpt\"\r\n"},
        {"\"model\" = 'x'", "\"model\" = \"gpt\""},
    };
    // Every case shares one assertion, so the streamed input names the failing case.
    for (const Case& c : cases) EXPECT_EQ(edited(c.text, [](Document& d) { d.set_root_string("model", "gpt"); }), c.expected) << c.text;
}

TEST(TomlEdit, NewRootKeyGoesAmongTheRootKeysNeverIntoATable) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The new line goes after the last root key line, ahead of the comments and blank lines that
    // precede the first header; with no root keys it goes first with a blank line before the
    // header; a last line without a line end gets one; the document's own line end is reused; the
    // leading bytes stay in front. In the first table case the blank line above [model] goes with
    // the section.
    const Case cases[] = {
        {"a = 1\n# note\n\n[t]\nx = 1\n", "a = 1\nmodel = \"m\"\n# note\n\n[t]\nx = 1\n"},
        {"[t]\nx = 1\n", "model = \"m\"\n\n[t]\nx = 1\n"},
        {"", "model = \"m\"\n"},
        {"a = 1", "a = 1\nmodel = \"m\"\n"},
        {"a = 1\r\n[t]\r\n", "a = 1\r\nmodel = \"m\"\r\n[t]\r\n"},
        {"\xEF\xBB\xBF[t]\n", "\xEF\xBB\xBFmodel = \"m\"\n\n[t]\n"},
        // A key that is a table of any form is removed and written anew as a root key.
        {"a = 1\n\n[model]\nx = 1\n", "a = 1\nmodel = \"m\"\n"},
        {"a = 1\nmodel.x = 1\n[t]\n", "a = 1\nmodel = \"m\"\n[t]\n"},
        {"[[model]]\nx = 1\n", "model = \"m\"\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(edited(c.text, [](Document& d) { d.set_root_string("model", "m"); }), c.expected) << c.text;
}

TEST(TomlEdit, NewStringsAndKeysAreEscapedAndQuoted) {
    std::string text = edited("", [](Document& d) { d.set_root_string("a b", "q\"\\\t\n\x01\x7F é"); });
    EXPECT_EQ(text, "\"a b\" = \"q\\\"\\\\\\t\\n\\u0001\\u007F é\"\n");
    // The escaped text decodes back to the exact value that was set.
    EXPECT_EQ(Document::parse(text).get("a b").string(), "q\"\\\t\n\x01\x7F é");
}

TEST(TomlEdit, RemoveRootTakesEveryLineThatDefinesTheKey) {
    // The key line goes together with its trailing comment.
    EXPECT_EQ(edited("a = 1\nb = 2 # c\nc = 3\n", [](Document& d) { d.remove_root("b"); }), "a = 1\nc = 3\n");
    // The header section and its sub-table section, which stands after [c], both go, as do the
    // blank lines that separated them; a missing key leaves the text unchanged.
    EXPECT_EQ(edited("a = 1\n\n[b]\nx = 1\n\n[c]\ny = 1\n\n[b.d]\nz = 1\n", [](Document& d) { d.remove_root("b"); }),
              "a = 1\n\n[c]\ny = 1\n");
    EXPECT_EQ(edited("a = 1\n", [](Document& d) { d.remove_root("missing"); }), "a = 1\n");
}

TEST(TomlEdit, RemovalCanTakeTheCommentLinesDirectlyAbove) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // A blank line ends the run of attached comments: "# loose" stays while "# about b" goes;
    // comments above a sub-table header go with that section; a comment below the last line stays
    // when the key is missing.
    const Case cases[] = {
        {"a = 1\n# about b\n# more\nb = 2 # c\nc = 3\n", "a = 1\nc = 3\n"},
        {"# head\n\n# loose\n\n# about b\nb = 2\n# about c\nc = 3\n", "# head\n\n# loose\n\n# about c\nc = 3\n"},
        {"a = 1\r\n# x\r\nb = 2\r\n[t]\r\n", "a = 1\r\n[t]\r\n"},
        {"a = 1\n\n# table b\n[b]\nx = 1\n\n# sub\n[b.d]\ny = 2\n", "a = 1\n"},
        {"a = 1\n# kept\n", "a = 1\n# kept\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edited(c.text, [](Document& d) { d.remove_root("b", Comments::Attached); }), c.expected) << c.text;
    }
    // Inside a section only the comment directly above y goes, while "# one" above x stays.
    EXPECT_EQ(edited("[m]\n# one\nx = 1\n# two\ny = 2\n", [](Document& d) { d.remove_entry("m", "y", Comments::Attached); }),
              "[m]\n# one\nx = 1\n");
}

TEST(TomlEdit, MakeRootTableReplacesAnythingButATable) {
    auto make = [](const char* text, bool header) {
        return edited(text, [&](Document& d) { d.make_root_table("mcp_servers", header); });
    };
    // With header true an inline table is replaced by an empty [mcp_servers] section after a blank
    // line; with header false a scalar or an array of tables is just removed, blank line included,
    // and no header is written.
    EXPECT_EQ(make("a = 1\nmcp_servers = { x = { command = \"c\" } }\n", true), "a = 1\n\n[mcp_servers]\n");
    EXPECT_EQ(make("a = 1\nmcp_servers = 5\n[t]\n", false), "a = 1\n[t]\n");
    EXPECT_EQ(make("[[mcp_servers]]\nx = 1\n\n[t]\ny = 2\n", false), "[t]\ny = 2\n");
    // Tables of every form stay as they are.
    for (const char* text : {"mcp_servers.x.command = \"c\"\n", "[mcp_servers.x]\n", "[mcp_servers]\n"})
        EXPECT_EQ(make(text, true), text);
}

// The comment above the header and the header line stay while every body line, the inner comment
// included, becomes provider_lines; the sub-table section [model_providers.work.headers] and its
// blank line go; the unrelated sections in between stay in place.
TEST(TomlEdit, SetTableReplacesTheEntryInThePlaceOfItsHeaderSection) {
    const char* text =
        "model = \"a\"\n"
        "\n"
        "# providers\n"
        "[model_providers.work]\n"
        "name = \"Old\"\n"
        "extra = 1\n"
        "# inside\n"
        "base_url = \"u\"\n"
        "\n"
        "[mcp_servers.x]\n"
        "command = \"c\"\n"
        "\n"
        "[model_providers.work.headers]\n"
        "k = \"v\"\n"
        "\n"
        "[model_providers.other]  # kept\n"
        "name = \"Other\"\n";
    std::string expected =
        "model = \"a\"\n"
        "\n"
        "# providers\n"
        "[model_providers.work]\n" + provider_lines +
        "\n"
        "[mcp_servers.x]\n"
        "command = \"c\"\n"
        "\n"
        "[model_providers.other]  # kept\n"
        "name = \"Other\"\n";
    EXPECT_EQ(edited(text, [](Document& d) { d.set_table("model_providers", "work", provider); }), expected);
}

TEST(TomlEdit, SetTablePlacesANewEntryAfterTheTablesSections) {
    struct Case {
        const char* text;
        std::string expected;
    };
    // First case: the new section follows the table's last section with a blank line on each side,
    // and "# trailing" stays above [mcp_servers.x]. Second and third: dotted and inline
    // definitions of work go, other entries stay, and the new section ends the document.
    const Case cases[] = {
        // After the last section of the table, not between a header and its keys.
        {"[model_providers.a]\nname = \"A\"\n# trailing\n[mcp_servers.x]\ncommand = \"c\"\n",
         "[model_providers.a]\nname = \"A\"\n\n[model_providers.work]\n" + provider_lines + "\n# trailing\n[mcp_servers.x]\ncommand = \"c\"\n"},
        // Dotted and inline definitions of the old entry go; the new one follows the table's section.
        {"[model_providers]\nwork.name = \"x\"\nwork.base_url = \"y\"\nkeep = { name = \"k\" }\nold = { name = \"o\" }\n",
         "[model_providers]\nkeep = { name = \"k\" }\nold = { name = \"o\" }\n\n[model_providers.work]\n" + provider_lines},
        {"model_providers.work = { name = \"x\" }\nmodel = \"m\"\n", "model = \"m\"\n\n[model_providers.work]\n" + provider_lines},
        // An implicit entry takes the place of its first sub-table.
        {"[model_providers.work.headers]\nk = 1\n\n[z]\n", "[model_providers.work]\n" + provider_lines + "\n[z]\n"},
        // No table yet: the section ends the document, in its own line end.
        {"model = \"m\"\r\n", "model = \"m\"\r\n\r\n[model_providers.work]\r\n" + std::string(
             "name = \"New\"\r\nbase_url = \"https://api.example.com/v1\"\r\nwire_api = \"responses\"\r\nrequires_openai_auth = true\r\n")},
    };
    // Each case runs the same set_table call, so only the starting text differs.
    for (const Case& c : cases)
        EXPECT_EQ(edited(c.text, [](Document& d) { d.set_table("model_providers", "work", provider); }), c.expected) << c.text;
}

TEST(TomlEdit, SetTableQuotesKeysThatNeedIt) {
    // "my.provider" holds a dot and "a key" a space, so both are quoted; the parent keeps the
    // quoted spelling already written in the document.
    std::string text = edited("[\"model_providers\".a]\nx = 1\n", [](Document& d) {
        d.set_table("model_providers", "my.provider", std::vector<NewEntry>{{"a key", std::int64_t{7}}});
    });
    EXPECT_EQ(text, "[\"model_providers\".a]\nx = 1\n\n[\"model_providers\".\"my.provider\"]\n\"a key\" = 7\n");
    // The quoted header and key decode back to the plain names.
    EXPECT_EQ(Document::parse(text).get("model_providers").get("my.provider").get("a key").integer(), 7);
}

// A table written inline cannot take a header section below it, so set_table throws, and the text
// shows the refused edit changed nothing.
TEST(TomlEdit, SetTableRefusesATableThatIsNoTable) {
    Document document = Document::parse("model_providers = { a = { name = \"A\" } }\n");
    EXPECT_THROW(document.set_table("model_providers", "b", provider), AppError);
    EXPECT_EQ(document.text(), "model_providers = { a = { name = \"A\" } }\n");
}

TEST(TomlEdit, RemoveEntryAndTheTableLeftEmpty) {
    // Removing an entry can leave the table empty; remove_root_if_empty then drops its header and
    // blank lines.
    auto remove = [](const char* text, const char* key) {
        return edited(text, [&](Document& d) {
            d.remove_entry("mcp_servers", key);
            d.remove_root_if_empty("mcp_servers");
        });
    };
    // Case 1: x and its env sub-table go, the empty [mcp_servers] goes too. Case 2: y keeps the
    // table. Case 3: x's dotted line goes inside the section. Case 4: a missing key changes
    // nothing.
    EXPECT_EQ(remove("a = 1\n\n[mcp_servers]\n\n[mcp_servers.x]\ncommand = \"c\"\n\n[mcp_servers.x.env]\nA = \"1\"\n", "x"), "a = 1\n");
    EXPECT_EQ(remove("[mcp_servers.x]\ncommand = \"c\"\n\n[mcp_servers.y]\ncommand = \"d\"\n", "x"), "[mcp_servers.y]\ncommand = \"d\"\n");
    EXPECT_EQ(remove("[mcp_servers]\nx.command = \"c\"\ny = { command = \"d\" }\n", "x"), "[mcp_servers]\ny = { command = \"d\" }\n");
    EXPECT_EQ(remove("[mcp_servers.y]\n", "missing"), "[mcp_servers.y]\n");
}

TEST(TomlEdit, InsertTableCopiesATableOfAnotherDocumentWithItsSubTables) {
    // The source holds a trailing comment, dotted keys, a sub-table section and an array of
    // tables, so each form is copied.
    Document source = Document::parse(
        "[server]\n"
        "command = \"npx\"  # runner\n"
        "args = [\"-y\", \"pkg\"]\n"
        "env.TOKEN = \"t\"\n"
        "\n"
        "[server.headers]\n"
        "\"X-Key\" = \"v\"\n"
        "\n"
        "[[server.tools]]\n"
        "name = \"a\"\n");
    std::string text = edited("model = \"m\"\r\n\r\n[mcp_servers]\r\n", [&](Document& d) {
        d.insert_table("mcp_servers", "my server", source.get("server"));
    });
    // Body lines are copied verbatim, each header gets the new prefix with "my server" quoted, the
    // LF ends become the target's CRLF, and a blank line separates the copy from the existing
    // section.
    EXPECT_EQ(text,
              "model = \"m\"\r\n\r\n[mcp_servers]\r\n\r\n"
              "[mcp_servers.\"my server\"]\r\n"
              "command = \"npx\"  # runner\r\n"
              "args = [\"-y\", \"pkg\"]\r\n"
              "env.TOKEN = \"t\"\r\n"
              "\r\n"
              "[mcp_servers.\"my server\".headers]\r\n"
              "\"X-Key\" = \"v\"\r\n"
              "\r\n"
              "[[mcp_servers.\"my server\".tools]]\r\n"
              "name = \"a\"\r\n");
}

TEST(TomlEdit, InsertTableMovesDottedDefinitionsUnderTheNewHeader) {
    Document source = Document::parse("server.command = \"x\"\nserver.env.A = \"1\"\nother = 1\n[server.sub]\nk = 2\n");
    // With an empty target no blank line leads the new header; other and the server. prefix are
    // left out, and [server.sub] becomes a sub-table section.
    std::string text = edited("", [&](Document& d) { d.insert_table("mcp_servers", "s", source.get("server")); });
    EXPECT_EQ(text, "[mcp_servers.s]\ncommand = \"x\"\nenv.A = \"1\"\n\n[mcp_servers.s.sub]\nk = 2\n");
}

TEST(TomlEdit, RenameEntryChangesOnlyTheKeyPartsThatNameIt) {
    struct Case {
        const char* form;
        const char* text;
        const char* expected;
    };
    // Only key parts that name p's OpenAI change: headers, array-of-tables headers, dotted keys
    // with their original spacing, and a literal key, which becomes a basic-quoted key. The OpenAI
    // key inside [p.other] and the comments stay.
    const Case cases[] = {
        {"sections with comments",
         "# mine\n[p.OpenAI]  # azure\nbase_url = \"https://a\"\n# headers\n[p.OpenAI.http_headers]\nX = \"1\"\n"
         "[[p.OpenAI.tools]]\nn = 1\n[p.other]\nOpenAI = 2\n",
         "# mine\n[p.\"OpenAI kept\"]  # azure\nbase_url = \"https://a\"\n# headers\n[p.\"OpenAI kept\".http_headers]\n"
         "X = \"1\"\n[[p.\"OpenAI kept\".tools]]\nn = 1\n[p.other]\nOpenAI = 2\n"},
        {"dotted at the root", "p . OpenAI.base_url = \"https://a\"\np.OpenAI.v = 1\n",
         "p . \"OpenAI kept\".base_url = \"https://a\"\np.\"OpenAI kept\".v = 1\n"},
        {"dotted in the parent's section", "[p]\nOpenAI.query_params.v = \"1\"\nother = 1\n",
         "[p]\n\"OpenAI kept\".query_params.v = \"1\"\nother = 1\n"},
        {"an inline entry and an implicit table", "[p]\n'OpenAI' = { base_url = \"x\" }\n",
         "[p]\n\"OpenAI kept\" = { base_url = \"x\" }\n"},
        {"only its sub-table", "[p.OpenAI.h]\r\nX = 1\r\n", "[p.\"OpenAI kept\".h]\r\nX = 1\r\n"},
        {"absent", "[p.other]\nx = 1\n", "[p.other]\nx = 1\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(edited(c.text, [](Document& d) { d.rename_entry("p", "OpenAI", "OpenAI kept"); }), c.expected) << c.form;
    // Renaming onto an existing entry throws and leaves the text unchanged.
    Document taken = Document::parse("[p.a]\nx = 1\n[p.b]\ny = 2\n");
    EXPECT_THROW(taken.rename_entry("p", "a", "b"), AppError);
    EXPECT_EQ(taken.text(), "[p.a]\nx = 1\n[p.b]\ny = 2\n");
}

// Many values at once, named out of document order, at any depth: each keeps its key, spacing and comment.
TEST(TomlEdit, ReplaceValuesEditsManyValuesInOnePass) {
    const std::string text =
        "top = 1\n[t.a]\nflag = true # keep\nlist = [1, \"x\"]\n[t.b]\ninline = { flag = true, n = 2 }\n[t.c]\nflag=true\n";
    // All items come from this document itself; std::next on children() picks the second element
    // of list.
    const std::string done = edited(text, [](Document& d) {
        const ValueReplacement all[] = {
            {d.get("t").get("c").get("flag"), false},
            {d.get("t").get("a").get("flag"), false},
            {d.get("t").get("b").get("inline").get("flag"), false},
            {*std::next(d.get("t").get("a").get("list").children().begin()), std::string("y")},
            {d.get("top"), std::int64_t{7}},
        };
        d.replace_values(all);
    });
    EXPECT_EQ(done,
              "top = 7\n[t.a]\nflag = false # keep\nlist = [1, \"y\"]\n[t.b]\ninline = { flag = false, n = 2 }\n[t.c]\nflag=false\n");
}

// Refused in turn: the same value twice, a value together with one of its own elements, a value of
// another document, and a header table rather than a value.
TEST(TomlEdit, ReplaceValuesRefusesAValueTwiceOrNotOfTheDocument) {
    Document document = Document::parse("a = [1, 2]\nb = 1\n[t]\nc = 3\n");
    const std::string before = document.text();
    const Document other = Document::parse("b = 1\n");
    const std::vector<std::vector<ValueReplacement>> refused = {
        {{document.get("b"), false}, {document.get("b"), true}},
        {{document.get("a"), false}, {*document.get("a").children().begin(), true}},
        {{document.get("b"), false}, {other.get("b"), true}},
        {{document.get("t"), false}},
    };
    // The same document is reused for every case, so each refusal must leave its text exactly as
    // before.
    for (const std::vector<ValueReplacement>& edit : refused) {
        EXPECT_THROW(document.replace_values(edit), AppError);
        EXPECT_EQ(document.text(), before);
    }
}

}  // namespace
}  // namespace hl::toml
