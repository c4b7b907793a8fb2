// The server tables of config.toml: their text, their ids, and switching one off or on in the file.
#include <gtest/gtest.h>

#include "skills/mcp_servers.h"
#include "util/hashing.h"
#include "support/app_error_assertions.h"
#include "toml/document.h"
#include "providers/config_toml.h"

namespace hl {
namespace {

// Each server is written as a "<name>" line followed by its stored text and a newline, in the
// order config_mcp_servers returns them. One string comparison then checks names, order and texts
// together.
std::string servers_of(std::string_view config) {
    std::string out;
    for (const ConfigMcpServer& server : config_mcp_servers(parse_toml_document(config)))
        out += "<" + server.name + ">\n" + server.server_config + "\n";
    return out;
}

// Ids are built from the home path, so the same server name in two Codex homes never collides.
TEST(McpServerId, OneIdPerExactNameInAHome) {
    const fs::path home = "/home/Ada/.codex";
    // The prefix is the first 12 hex digits of the SHA-256 of the home path.
    const std::string prefix = sha256_hex("/home/Ada/.codex").substr(0, 12) + "-";
    // For "files", the name is its own slug, so the id is the prefix followed by the name
    // unchanged.
    EXPECT_EQ(mcp_server_id(home, "files"), prefix + "files") << "a name that is its own slug keeps its plain id";
    EXPECT_NE(mcp_server_id("/home/ada/.codex", "files"), mcp_server_id(home, "files"))
        << "homes that differ only in case shared ids";
    EXPECT_NE(mcp_server_id("/home/a/.codex", "x"), mcp_server_id("/home/b/.codex", "x"));
    // Pairs Codex keeps apart (its keys are exact) that slug alike.
    const std::pair<const char*, const char*> pairs[] = {
        {"files", "Files"},   {"服务", "工具"},         {"文件", "«»"},        {"my server", "my-server"},
        {"a.b", "a b"},       {"a_b", "a-b"},          {"git hub", "git	hub"}, {"mcp", "日本語"},
        {"FILES", "Files"},   {"docs!", "docs?"},      {" pad", "pad"},       {"x~1", "x 1"},
    };
    // Each pair slugs alike yet must give two ids. Each id must also be stable across calls and
    // carry the home's prefix. The pairs differ only in case, spaces versus dashes or tabs,
    // punctuation, padding or non-ASCII letters.
    for (const auto& [a, b] : pairs) {
        EXPECT_NE(mcp_server_id(home, a), mcp_server_id(home, b)) << a << " / " << b;
        EXPECT_EQ(mcp_server_id(home, a), mcp_server_id(home, a)) << a;
        EXPECT_TRUE(mcp_server_id(home, a).starts_with(prefix)) << a;
    }
}

// Every table under mcp_servers is a server, as Codex reads them: inline ones too.
TEST(McpConfig, EveryTableUnderMcpServersIsAServer) {
    // An inline table under [mcp_servers] is a server, and its text comes out one key per line.
    // The non-table "value = 1" is skipped. A trailing comment stays in docs' text. A server
    // implied only by [mcp_servers.implied.env] comes out as "env = { K = \"v\" }".
    EXPECT_EQ(servers_of("[mcp_servers]\ninline = { command = \"i\", args = [\"a\"] }\nvalue = 1\n"
                         "[mcp_servers.docs]\ncommand = \"d\"  # run docs\n"
                         "[mcp_servers.implied.env]\nK = \"v\"\n"),
              "<inline>\ncommand = \"i\"\nargs = [\"a\"]\n<docs>\ncommand = \"d\"  # run docs\n<implied>\nenv = { K = \"v\" }\n");
    // A dotted key at the top level creates a server too.
    EXPECT_EQ(servers_of("mcp_servers.dotted.command = \"x\"\n"), "<dotted>\ncommand = \"x\"\n");
    EXPECT_EQ(servers_of("mcp_servers = { a = { command = \"a\" }, b.command = \"b\" }\n"),
              "<a>\ncommand = \"a\"\n<b>\ncommand = \"b\"\n");
    // An array of tables under mcp_servers yields no servers rather than an error.
    EXPECT_EQ(servers_of("[[mcp_servers]]\nname = \"x\"\n"), "");
}

// What Codex refuses to load: an mcp_servers, or an entry of it, that is no table.
TEST(McpConfig, AnEntryThatIsNoTableIsWhatCodexRefuses) {
    // A null refusal means Codex would load the file. "value = 1" is refused here, although
    // servers_of simply skipped it.
    const std::pair<const char*, const char*> cases[] = {
        {"[mcp_servers.a]\ncommand = \"a\"\n", nullptr},
        {"mcp_servers = { a = { command = \"a\" } }\n", nullptr},
        {"model = \"m\"\n", nullptr},
        {"[mcp_servers]\ninline = { command = \"i\" }\nvalue = 1\n", "`mcp_servers.value` is not a server's table"},
        {"mcp_servers = { flag = true }\n", "`mcp_servers.flag` is not a server's table"},
        {"mcp_servers = 5\n", "`mcp_servers` is not a table of servers"},
        {"[[mcp_servers]]\nname = \"x\"\n", "`mcp_servers` is not a table of servers"},
    };
    for (const auto& [config, refusal] : cases) {
        const std::optional<std::string> found = mcp_servers_refusal(parse_toml_document(config));
        // Every refusal is reported with the prefix "Codex refuses to load config.toml: ".
        const std::optional<std::string> expected =
            refusal ? std::optional(std::string("Codex refuses to load config.toml: ") + refusal) : std::nullopt;
        EXPECT_EQ(found, expected) << config;
    }
}

// Switching a server off and on again gives a table with the same keys and values, whatever forms
// the original used: quoted keys, sub-tables, arrays of tables, inline tables and dotted keys.
TEST(McpConfig, ServerTextRoundTrips) {
    // The name is quoted and contains a dot. The server mixes array value types, a quoted key, a
    // dotted key, a sub-table and an array of tables.
    const std::string config =
        "[mcp_servers.\"my server.v2\"]\n"
        "command = \"npx\"\n"
        "args = [\"-y\", 'pkg', 1, 2.5, true]\n"
        "\"quoted key\" = { a = 1, \"b c\" = [1, 2] }\n"
        "env.PATH = \"/bin\"\n"
        "[mcp_servers.\"my server.v2\".sub]\n"
        "deep = { x = \"y\" }\n"
        "[[mcp_servers.\"my server.v2\".tools]]\n"
        "n = 1\n"
        "[[mcp_servers.\"my server.v2\".tools]]\n"
        "n = 2\n";
    const std::string text = config_mcp_servers(parse_toml_document(config)).at(0).server_config;
    // Switching off the only server also drops the emptied mcp_servers table, which leaves
    // nothing.
    const std::string off = render_mcp_server_config(config, "my server.v2", text, false);
    EXPECT_EQ(off, "");
    const std::string on = render_mcp_server_config(off, "my server.v2", text, true);
    const auto servers = config_mcp_servers(parse_toml_document(on));
    ASSERT_EQ(servers.size(), 1u) << on;
    EXPECT_EQ(servers[0].name, "my server.v2");
    // The text read back equals the stored text exactly, so a server can go off and on without
    // loss.
    EXPECT_EQ(servers[0].server_config, text);
    const toml::Item server = parse_toml_document(on).get("mcp_servers").get("my server.v2");
    EXPECT_EQ(server.get("quoted key").get("b c").size(), 2u);
    // The first element of tools still has n = 1, so the array of tables keeps its order.
    EXPECT_EQ(server.get("tools").children().begin().operator*().get("n").integer(), 1);
    EXPECT_EQ(server.get("sub").get("deep").string_member("x"), "y");
}

// For "off" cases server_config is empty. The cases show the rules. A switched-on server is
// appended at the end, after a blank line, replacing any old table. An [mcp_servers] header is
// written when none exists. CRLF endings are kept. An inline mcp_servers is rewritten as sections.
// The comment of a removed entry goes with it. A kept enabled = false is dropped when turning on,
// while enabled = true stays.
TEST(McpConfig, SwitchingEditsOnlyTheServer) {
    const struct {
        const char* name;
        const char* before;
        const char* server;
        const char* server_config;
        bool on;
        const char* after;
    } cases[] = {
        {"off removes the table and the emptied mcp_servers",
         "# top\nmodel = \"m\"\n\n[mcp_servers.docs]\ncommand = \"d\"\n\n# other\n[other]\nx = 1\n", "docs", "", false,
         "# top\nmodel = \"m\"\n\n# other\n[other]\nx = 1\n"},
        {"off keeps the other servers",
         "[mcp_servers.a]\ncommand = \"a\"\n\n[mcp_servers.b]\ncommand = \"b\"\n", "a", "", false,
         "[mcp_servers.b]\ncommand = \"b\"\n"},
        {"off of a server that is not there changes nothing", "model = \"m\"\n", "gone", "", false, "model = \"m\"\n"},
        {"on creates mcp_servers with a header of its own", "model = \"m\"\n", "files",
         "command = \"x\"\nargs = [\"a\"]", true,
         "model = \"m\"\n\n[mcp_servers]\n\n[mcp_servers.files]\ncommand = \"x\"\nargs = [\"a\"]\n"},
        {"on into an empty file", "", "a", "command = \"a\"", true,
         "[mcp_servers]\n\n[mcp_servers.a]\ncommand = \"a\"\n"},
        {"a name that needs quotes", "", "my server", "command = \"a\"", true,
         "[mcp_servers]\n\n[mcp_servers.\"my server\"]\ncommand = \"a\"\n"},
        {"a non-ASCII name with a quote in it", "", "d\xC3\xA9j\xC3\xA0 \"vu\"", "command = \"a\"", true,
         "[mcp_servers]\n\n[mcp_servers.\"d\xC3\xA9j\xC3\xA0 \\\"vu\\\"\"]\ncommand = \"a\"\n"},
        {"on replaces the server's old table",
         "[mcp_servers.a]\ncommand = \"old\"\n\n[mcp_servers.b]\ncommand = \"b\"\n", "a", "command = \"new\"", true,
         "[mcp_servers.b]\ncommand = \"b\"\n\n[mcp_servers.a]\ncommand = \"new\"\n"},
        {"CRLF line ends stay", "model = \"m\"\r\n\r\n[mcp_servers.a]\r\ncommand = \"a\"\r\n", "b", "command = \"b\"",
         true, "model = \"m\"\r\n\r\n[mcp_servers.a]\r\ncommand = \"a\"\r\n\r\n[mcp_servers.b]\r\ncommand = \"b\"\r\n"},
        {"an inline mcp_servers keeps its entries as sections",
         "model = \"m\"\nmcp_servers = { a = { command = \"a\" }, b = { command = \"b\", env = { K = \"v\" } } }\n", "a",
         "", false, "model = \"m\"\n\n[mcp_servers]\n\n[mcp_servers.b]\ncommand = \"b\"\nenv = { K = \"v\" }\n"},
        {"off of an inline server keeps the others",
         "[mcp_servers]\na = { command = \"a\" }  # mine\nb = { command = \"b\" }\n", "a", "", false,
         "[mcp_servers]\nb = { command = \"b\" }\n"},
        {"on rewrites an inline server as a table of its own",
         "[mcp_servers]\na = { command = \"a\", enabled = false }\nb = { command = \"b\" }\n", "a",
         "command = \"a\"\nenabled = false", true,
         "[mcp_servers]\nb = { command = \"b\" }\n\n[mcp_servers.a]\ncommand = \"a\"\n"},
        {"an inline mcp_servers keeps its plain entries and inline dotted keys",
         "mcp_servers = { flag = true, a = { command = \"a\" }, c.command = \"c\" }\n", "a", "", false,
         "[mcp_servers]\nflag = true\n\n[mcp_servers.c]\ncommand = \"c\"\n"},
        {"a dotted-key mcp_servers", "mcp_servers.a.command = \"a\"\n", "b", "command = \"b\"", true,
         "mcp_servers.a.command = \"a\"\n\n[mcp_servers.b]\ncommand = \"b\"\n"},
        {"on drops a kept enabled = false, as Codex would leave the server off",
         "", "a", "command = \"a\"\nenabled = false\nargs = []", true,
         "[mcp_servers]\n\n[mcp_servers.a]\ncommand = \"a\"\nargs = []\n"},
        {"on keeps enabled = true", "", "a", "command = \"a\"\nenabled = true", true,
         "[mcp_servers]\n\n[mcp_servers.a]\ncommand = \"a\"\nenabled = true\n"},
    };
    // Each result must equal the expected text byte for byte, and must parse again, so an edit
    // never leaves a broken file.
    for (const auto& c : cases) {
        const std::string after = render_mcp_server_config(c.before, c.server, c.server_config, c.on);
        EXPECT_EQ(after, c.after) << c.name;
        EXPECT_NO_THROW(parse_toml_document(after)) << c.name;
    }
}

// A stored server text at fault is named as the server's, not as the user's config.toml.
TEST(McpConfig, BadTextsFailNamingWhatIsAtFault) {
    // A user's file that does not parse is reported as config.toml.
    EXPECT_APP_ERROR(render_mcp_server_config("[broken", "a", "", false), ::testing::StartsWith("invalid config.toml: "));
    // A stored text that does not parse is reported under the server's name. The line number
    // counts within the stored text, and its second line is the bare "args = ".
    EXPECT_APP_ERROR(render_mcp_server_config("", "docs", "command = \"x\"\nargs = ", true),
                     ::testing::StartsWith("the stored text of MCP server \"docs\" does not parse: TOML parse error at line 2"));
    EXPECT_APP_ERROR(render_mcp_server_config("", "docs", "]", true),
                     ::testing::StartsWith("the stored text of MCP server \"docs\" does not parse: "));
}

// What the user wrote there is no table of servers: it is refused, never replaced.
TEST(McpConfig, AnMcpServersThatIsNoTableOfTablesIsRefused) {
    // A number, an array of tables or an array of strings is refused in both directions, never
    // overwritten.
    for (const char* config : {"mcp_servers = 5\n", "[[mcp_servers]]\nname = \"x\"\n", "mcp_servers = [\"a\"]\n"})
        for (bool on : {true, false})
            EXPECT_APP_ERROR(render_mcp_server_config(config, "a", "command = \"a\"", on),
                             ::testing::StartsWith("mcp_servers in config.toml is not a table of servers"))
                << config;
}

TEST(McpConfig, EnabledFalseReadsAsOff) {
    std::vector<std::pair<std::string, bool>> found;
    // The servers are read in file order. "b" has only an enabled key and is still listed.
    for (const ConfigMcpServer& server : config_mcp_servers(parse_toml_document(
             "[mcp_servers.a]\ncommand = \"a\"\nenabled = false\n[mcp_servers.b]\nenabled = true\n"
             "[mcp_servers.c]\ncommand = \"c\"\n[mcp_servers.d]\nenabled = \"no\"\n")))
        found.emplace_back(server.name, server.enabled);
    // Only a boolean false switches a server off. A missing key, true, or a non-boolean such as
    // "no" leaves it on.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, bool>>{{"a", false}, {"b", true}, {"c", true}, {"d", true}}));
}

}  // namespace
}  // namespace hl
