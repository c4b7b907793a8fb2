// The MCP server list and toggle_codex_mcp, run through the dispatcher on a temporary Codex home.
#include "providers/config_toml.h"
#include "skills/mcp_servers.h"
#include "skills/skills_fixture.h"
#include "toml/document.h"
#include "support/test_engine.h"
#include "util/hashing.h"
#include "util/path_text.h"
#include "util/text.h"

namespace hl::test {
namespace {

class McpToggleTest : public SkillsFixture {
protected:
    // Ids are derived from the home as well as the name, so a server of another home must be built
    // with mcp_server_id and that home, as store_row and later tests do.
    std::string id(std::string_view name) { return mcp_server_id(codex_home_, name); }

    // "name:on|off" of every listed server, in list order.
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        // Called without configDir, so it lists the fixture's own home, codex_home_.
        const Json state = call("get_skills_mcp_state");
        for (const Json& server : state["mcpServers"])
            out.push_back(server["name"].get<std::string>() + (server["enabled"].get<bool>() ? ":on" : ":off"));
        return out;
    }

    // Writes a row straight into the database, past the dispatcher. Columns are id, name,
    // server_config, enabled, codex_home and updated_at, so each row lands enabled (1) with
    // updated_at 't', which FailuresChangeNeitherFileNorDatabase checks for.
    void store_row(std::string_view name, std::string_view text, const fs::path& codex_home) {
        SQLite::Database db = open_app_db(engine_->paths);
        SQLite::Statement insert(db, "INSERT INTO managed_mcp_servers VALUES (?1,?2,?3,1,?4,'t')");
        insert.bind(1, mcp_server_id(codex_home, name));
        insert.bind(2, std::string(name));
        insert.bind(3, std::string(text));
        insert.bind(4, path_text(codex_home));
        insert.exec();
    }
};

TEST_F(McpToggleTest, OffKeepsTheTextAndOnWritesItBack) {
    // A comment and a top-level key sit before the server's table, so switching off must keep them
    // byte for byte while dropping the table and the blank line before it.
    const std::string config = "# keep me\nmodel = \"m\"\n\n[mcp_servers.Docs]\ncommand = \"d\"\nargs = [\"x\"]\n";
    write_file(config_path(), config);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Docs:on"}));

    // The toggle answers with the whole state, servers and skills alike. The switched-off server's
    // serverConfig is its table body without the header or the trailing newline.
    Json state = call("toggle_codex_mcp", {{"id", id("Docs")}, {"enabled", false}});
    EXPECT_EQ(read_file(config_path()), "# keep me\nmodel = \"m\"\n");
    EXPECT_EQ(state["mcpServers"], (Json::array({{{"enabled", false}, {"id", id("Docs")}, {"name", "Docs"},
                                                   {"serverConfig", "command = \"d\"\nargs = [\"x\"]"}}})));
    EXPECT_TRUE(state.contains("skills"));
    // The row keeps the home as text, so rows of different homes stay apart in one table.
    EXPECT_EQ(rows("SELECT name,enabled,codex_home FROM managed_mcp_servers"),
              (std::vector<std::string>{"Docs|0|" + codex_home_.string()}));
    // Each switch that writes config.toml adds one backup: one here and two after switching back
    // on.
    EXPECT_EQ(backup_count(), 1u);

    // Switching on appends the kept text under an empty [mcp_servers] header, each separated by a
    // blank line, rather than restoring the old position.
    call("toggle_codex_mcp", {{"id", id("Docs")}, {"enabled", true}});
    EXPECT_EQ(read_file(config_path()),
              "# keep me\nmodel = \"m\"\n\n[mcp_servers]\n\n[mcp_servers.Docs]\ncommand = \"d\"\nargs = [\"x\"]\n");
    EXPECT_EQ(rows("SELECT enabled FROM managed_mcp_servers"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(listed(), (std::vector<std::string>{"Docs:on"}));
    EXPECT_EQ(backup_count(), 2u);
}

// The credential rule may change a table as a server is switched: the answer says so.
TEST_F(McpToggleTest, WhatTheCredentialRuleChangedIsSaid) {
    write_file(config_path(),
               "model = \"m\"\nmodel_provider = \"a\"\n[mcp_servers.Docs]\ncommand = \"d\"\n"
               "[model_providers.a]\nname = \"A\"\nbase_url = \"https://a.test/v1\"\nrequires_openai_auth = true\n"
               "[model_providers.b]\nname = \"B\"\nbase_url = \"https://b.test/v1\"\nrequires_openai_auth = true\n");
    // The key in auth.json is what the credential rule looks at when a provider requires OpenAI
    // auth.
    write_file(codex_home_ / "auth.json", "{\"OPENAI_API_KEY\": \"sk-a\"}");
    const Json state = call("toggle_codex_mcp", {{"id", id("Docs")}, {"enabled", false}});
    ASSERT_NE(read_file(config_path()).find("b.test/v1\"\nrequires_openai_auth = false"), std::string::npos);
    // Only the first switch rewrites model_providers.b. The second finds nothing more to change,
    // so its answer has no credentialNotes key at all.
    EXPECT_NE(state.value("credentialNotes", Json()).dump().find("model_providers.b"), std::string::npos) << state.dump();
    EXPECT_FALSE(call("toggle_codex_mcp", {{"id", id("Docs")}, {"enabled", true}}).contains("credentialNotes"));
}

TEST_F(McpToggleTest, StoredServersOfThisHomeOnly) {
    // Stored rows are written enabled, yet alpha lists as off below. A stored server's on/off
    // comes from whether config.toml holds it, not from the row's enabled column.
    store_row("zeta", "command = \"z\"", codex_home_);
    store_row("alpha", "command = \"a\"", codex_home_);
    // A row of another home must not appear in this home's list.
    store_row("other", "command = \"o\"", home_.root() / "elsewhere");
    write_file(config_path(), "[mcp_servers.Mid]\ncommand = \"m\"\n[mcp_servers.zeta]\ncommand = \"z\"\n");
    // alpha comes before Mid, so the list is not in plain byte order, where "Mid" would lead.
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha:off", "Mid:on", "zeta:on"}));

    fs::remove(config_path());
    // With no config.toml every stored server is off, zeta included.
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha:off", "zeta:off"}));
    call("toggle_codex_mcp", {{"id", id("alpha")}, {"enabled", true}});
    // Switching on with no file creates one holding only the header and the server.
    EXPECT_EQ(read_file(config_path()), "[mcp_servers]\n\n[mcp_servers.alpha]\ncommand = \"a\"\n");
}

TEST_F(McpToggleTest, HomesThatDifferOnlyInCaseKeepTheirOwnServers) {
    const fs::path upper = home_.root() / "Work";
    const fs::path lower = home_.root() / "work";
    // The same server name is written in both homes, so the two differ only in the case of the
    // home's path.
    for (const fs::path& home : {upper, lower}) write_file(home / "config.toml", "[mcp_servers.files]\ncommand = \"f\"\n");
    call("toggle_codex_mcp", {{"id", mcp_server_id(upper, "files")}, {"enabled", false}, {"configDir", upper.string()}});
    // Listing the lower-case home in between must leave the upper-case home's server as its one
    // entry, still off.
    call("get_skills_mcp_state", {{"configDir", lower.string()}});
    const Json servers = call("get_skills_mcp_state", {{"configDir", upper.string()}})["mcpServers"];
    ASSERT_EQ(servers.size(), 1u) << servers.dump();
    EXPECT_EQ(servers[0]["enabled"], false);
}

TEST_F(McpToggleTest, OffWhenAlreadyOffRewritesNothingButTheRow) {
    store_row("gone", "command = \"g\"", codex_home_);
    // A non-boolean enabled is refused before anything else happens.
    EXPECT_APP_ERROR(call("toggle_codex_mcp", {{"id", id("gone")}, {"enabled", "yes"}}),
                     "enabled: invalid type: string \"yes\", expected a boolean");
    // The server is already absent from config.toml, so only its row changes (enabled 1 to 0). The
    // file reads as empty.
    call("toggle_codex_mcp", {{"id", id("gone")}, {"enabled", false}});
    EXPECT_EQ(read_file(config_path()), "");
    EXPECT_EQ(rows("SELECT enabled FROM managed_mcp_servers"), (std::vector<std::string>{"0"}));
}

TEST_F(McpToggleTest, FailuresChangeNeitherFileNorDatabase) {
    store_row("kept", "command = \"k\"", codex_home_);
    store_row("broken", "command = ", codex_home_);
    // An unknown id fails before any backup is taken.
    EXPECT_APP_ERROR(call("toggle_codex_mcp", {{"id", "nope"}, {"enabled", true}}), "MCP server not found");
    EXPECT_EQ(backup_count(), 0u);
    // error_prefix is compared with StartsWith, because the tail of each message comes from the
    // TOML parser.
    const struct {
        const char* name;
        std::string config;
        const char* server;
        std::string error_prefix;
    } cases[] = {
        {"config.toml does not parse", "model = [", "kept", "config.toml does not parse: TOML parse error at line 1"},
        {"config.toml is not UTF-8", "model = \"caf\xE9\"\n", "kept", "config.toml is not UTF-8 text: byte 12 (line 1)"},
        {"the stored text does not parse", "model = \"m\"\n", "broken",
         "the stored text of MCP server \"broken\" does not parse: "},
    };
    for (const auto& c : cases) {
        write_file(config_path(), c.config);
        EXPECT_APP_ERROR(call("toggle_codex_mcp", {{"id", id(c.server)}, {"enabled", true}}),
                         ::testing::StartsWith(c.error_prefix))
            << c.name;
        // After each failure, config.toml and both rows, updated_at 't' included, are exactly as
        // the case left them.
        EXPECT_EQ(read_file(config_path()), c.config) << c.name;
        EXPECT_EQ(rows("SELECT name,enabled,updated_at FROM managed_mcp_servers ORDER BY name"),
                  (std::vector<std::string>{"broken|1|t", "kept|1|t"}))
            << c.name;
    }
}

// A config.toml Codex can't read says so: its servers are unknown, so none is listed as on or off.
TEST_F(McpToggleTest, AConfigThatCantBeReadIsSaidAndListsNoServers) {
    store_row("kept", "command = \"k\"", codex_home_);
    // A readable config gives mcpServersProblem as null, not a message.
    EXPECT_EQ(call("get_skills_mcp_state")["mcpServersProblem"], nullptr);
    const std::pair<std::string, const char*> cases[] = {
        {"[mcp_servers.x]\ncommand = ", "config.toml does not parse: TOML parse error at line 2"},
        {"[mcp_servers.a]\ncommand = \"\xE9\"\n", "config.toml is not UTF-8 text: byte 27 (line 2)"},
        {"[mcp_servers]\na = \"x\"\n", "Codex refuses to load config.toml: `mcp_servers.a` is not a server's table"},
    };
    for (const auto& [config, problem] : cases) {
        write_file(config_path(), config);
        const Json state = call("get_skills_mcp_state");
        // The stored row "kept" is not listed either, so an unreadable config hides every server,
        // stored ones included.
        EXPECT_EQ(state["mcpServers"], Json::array()) << problem;
        EXPECT_THAT(state["mcpServersProblem"].get<std::string>(), ::testing::StartsWith(problem));
    }
}

TEST_F(McpToggleTest, InlineServersAreListedAndSwitchedLikeTheOthers) {
    write_file(config_path(), "[mcp_servers]\ninline = { command = \"i\" }\n\n[mcp_servers.real]\ncommand = \"r\"\n");
    EXPECT_EQ(listed(), (std::vector<std::string>{"inline:on", "real:on"}));
    call("toggle_codex_mcp", {{"id", id("inline")}, {"enabled", false}});
    EXPECT_EQ(listed(), (std::vector<std::string>{"inline:off", "real:on"}));
    call("toggle_codex_mcp", {{"id", id("inline")}, {"enabled", true}});
    // Switching the inline server back on turns it into a standard table appended after real. The
    // parent header stays behind, followed by a blank line.
    EXPECT_EQ(read_file(config_path()),
              "[mcp_servers]\n\n[mcp_servers.real]\ncommand = \"r\"\n\n[mcp_servers.inline]\ncommand = \"i\"\n");
    // Switching another server keeps an inline one as it was written.
    write_file(config_path(), "[mcp_servers]\ninline = { command = \"i\" }\n\n[mcp_servers.real]\ncommand = \"r\"\n");
    call("toggle_codex_mcp", {{"id", id("real")}, {"enabled", false}});
    // Only real's table is removed, and inline keeps its inline form.
    EXPECT_EQ(read_file(config_path()), "[mcp_servers]\ninline = { command = \"i\" }\n");

    // A whole inline mcp_servers value is expanded into [mcp_servers] tables once another server
    // has to be added.
    write_file(config_path(), "mcp_servers = { a = { command = \"a\" } }\n");
    store_row("b", "command = \"b\"", codex_home_);
    call("toggle_codex_mcp", {{"id", id("b")}, {"enabled", true}});
    EXPECT_EQ(read_file(config_path()),
              "[mcp_servers]\n\n[mcp_servers.a]\ncommand = \"a\"\n\n[mcp_servers.b]\ncommand = \"b\"\n");
}

// Names Codex keeps apart that once slugged into one id: in Chinese, by case, by punctuation.
TEST_F(McpToggleTest, ServersNamedAlikeStayApartThroughOffAndOn) {
    const std::pair<const char*, const char*> pairs[] = {
        {"服务", "工具"}, {"files", "Files"}, {"my server", "my-server"}, {"a.b", "a_b"}, {"docs!", "docs?"},
    };
    for (const auto& [first, second] : pairs) {
        // Keys are quoted so that names with spaces, dots and punctuation reach config.toml
        // intact.
        const std::string config = "model = \"m\"\n\n[mcp_servers.\"" + std::string(first) + "\"]\ncommand = \"one\"\n\n" +
                                   "[mcp_servers.\"" + second + "\"]\ncommand = \"two\"\n";
        write_file(config_path(), config);
        EXPECT_EQ(call("import_existing_skills_mcp")["mcpServers"].size(), 2u) << first;
        // Every later step relies on the two names getting distinct ids. Otherwise one toggle
        // would reach both servers.
        ASSERT_NE(id(first), id(second));

        call("toggle_codex_mcp", {{"id", id(first)}, {"enabled", false}});
        EXPECT_EQ(read_file(config_path()),
                  "model = \"m\"\n\n[mcp_servers.\"" + std::string(second) + "\"]\ncommand = \"two\"\n")
            << first;
        call("toggle_codex_mcp", {{"id", id(second)}, {"enabled", false}});
        EXPECT_EQ(read_file(config_path()), "model = \"m\"\n") << first;
        const Json servers = call("get_skills_mcp_state")["mcpServers"];
        ASSERT_EQ(servers.size(), 2u) << first;
        for (const Json& server : servers) {
            EXPECT_FALSE(server["enabled"].get<bool>());
            // Each switched-off server keeps its own text: "one" for first and "two" for second.
            EXPECT_EQ(server["serverConfig"], server["name"] == first ? "command = \"one\"" : "command = \"two\"");
        }

        call("toggle_codex_mcp", {{"id", id(second)}, {"enabled", true}});
        // Switched on in reverse order, so second's table is appended before first's. That is the
        // order expected below.
        call("toggle_codex_mcp", {{"id", id(first)}, {"enabled", true}});
        // Judged as Codex reads the file: a key is quoted only where it must be.
        const std::string after = read_file(config_path());
        std::vector<std::string> back;
        // The file is parsed back rather than compared as text, because how each key is quoted
        // depends on the name.
        for (const ConfigMcpServer& server : config_mcp_servers(parse_toml_document(after)))
            back.push_back(server.name + "|" + server.server_config + (server.enabled ? "|on" : "|off"));
        EXPECT_EQ(back, (std::vector<std::string>{std::string(second) + "|command = \"two\"|on",
                                                  std::string(first) + "|command = \"one\"|on"}))
            << after;
        // Clearing the rows lets the next pair start with no servers kept.
        exec("DELETE FROM managed_mcp_servers");
    }
}

// The registration after an install upserts the servers of config.toml: a server switched off keeps
// its text, even when a server whose name slugs like it is added by hand.
TEST_F(McpToggleTest, RegistrationNeverWritesOverASwitchedOffServer) {
    write_file(config_path(), "[mcp_servers.\"服务\"]\ncommand = \"kept\"\n");
    // The off row keeps `command = "kept"` under 服务's own id.
    call("toggle_codex_mcp", {{"id", id("服务")}, {"enabled", false}});
    write_file(config_path(), "[mcp_servers.\"工具\"]\ncommand = \"new\"\n");
    // Registration adds 工具 as a new enabled row and leaves 服务's row at enabled 0 with its kept
    // text.
    call("import_existing_skills_mcp");
    EXPECT_EQ(rows("SELECT name,server_config,enabled FROM managed_mcp_servers ORDER BY server_config"),
              (std::vector<std::string>{"服务|command = \"kept\"|0", "工具|command = \"new\"|1"}));
    EXPECT_EQ(listed(), (std::vector<std::string>{"工具:on", "服务:off"}));
}

// A server switched off keeps its text, which is then in no file, whatever the user writes by hand under
// its name later: that one is listed beside it, can't be switched off over it, and registering
// config.toml's servers passes it by. A hand-written text that is the kept one's is that server.
TEST_F(McpToggleTest, AHandWrittenServerOfItsNameNeverReplacesASwitchedOffOne) {
    write_file(config_path(), "[mcp_servers.docs]\ncommand = \"mine\"\nargs = [\"--a\"]\n");
    call("toggle_codex_mcp", {{"id", id("docs")}, {"enabled", false}});
    const std::string by_hand = "[mcp_servers.docs]\ncommand = \"by-hand\"\n";
    write_file(config_path(), by_hand);

    const Json servers = call("get_skills_mcp_state")["mcpServers"];
    // The hand-written table keeps the plain id and is on. The kept row is listed beside it with
    // ":kept" appended to its id and shadowed set to true.
    EXPECT_EQ(servers, (Json{{{"enabled", true}, {"id", id("docs")}, {"name", "docs"}, {"serverConfig", "command = \"by-hand\""}},
                             {{"enabled", false},
                              {"id", id("docs") + ":kept"},
                              {"name", "docs"},
                              {"serverConfig", "command = \"mine\"\nargs = [\"--a\"]"},
                              {"shadowed", true}}}));
    EXPECT_APP_ERROR(call("toggle_codex_mcp", {{"id", id("docs")}, {"enabled", false}}),
                     testing::HasSubstr("config.toml's differs from the one of this name the library keeps"));
    EXPECT_APP_ERROR(call("toggle_codex_mcp", {{"id", id("docs") + ":kept"}, {"enabled", true}}),
                     testing::HasSubstr("config.toml has another server of this name"));
    call("import_existing_skills_mcp");
    EXPECT_EQ(read_file(config_path()), by_hand);
    // The one backup is from the first switch-off. The refused toggles and the registration wrote
    // nothing.
    EXPECT_EQ(backup_count(), 1u);
    const std::vector<std::string> kept = {"docs|command = \"mine\"\nargs = [\"--a\"]|0"};
    EXPECT_EQ(rows("SELECT name,server_config,enabled FROM managed_mcp_servers"), kept);

    // The same server written back by hand (`enabled` aside) is that server.
    write_file(config_path(), "[mcp_servers.docs]\ncommand = \"mine\"\nargs = [\"--a\"]\nenabled = true\n");
    EXPECT_EQ(listed(), (std::vector<std::string>{"docs:on"}));
    call("toggle_codex_mcp", {{"id", id("docs")}, {"enabled", false}});
    // Switching off now succeeds, and a single entry shows as off.
    EXPECT_EQ(listed(), (std::vector<std::string>{"docs:off"}));
}

// Codex's own switch: `enabled = false` in the server's table.
TEST_F(McpToggleTest, CodexsEnabledFalseReadsAsOffAndOnWritesWhatCodexReads) {
    write_file(config_path(), "[mcp_servers.a]\ncommand = \"a\"\nenabled = false\n");
    EXPECT_EQ(listed(), (std::vector<std::string>{"a:off"}));
    call("toggle_codex_mcp", {{"id", id("a")}, {"enabled", true}});
    // The table stays where the user wrote it, less the `enabled = false`.
    EXPECT_EQ(read_file(config_path()), "[mcp_servers.a]\ncommand = \"a\"\n");
    EXPECT_EQ(listed(), (std::vector<std::string>{"a:on"}));
}

TEST_F(McpToggleTest, AnMcpServersThatIsNoTableIsRefusedAndKept) {
    store_row("a", "command = \"a\"", codex_home_);
    // `[[mcp_servers]]` makes mcp_servers an array of tables, which is refused before any write or
    // backup.
    const std::string config = "[[mcp_servers]]\nname = \"x\"\n";
    write_file(config_path(), config);
    EXPECT_APP_ERROR(call("toggle_codex_mcp", {{"id", id("a")}, {"enabled", true}}),
                     "Codex refuses to load config.toml: `mcp_servers` is not a table of servers");
    EXPECT_EQ(read_file(config_path()), config);
    EXPECT_EQ(backup_count(), 0u);
}

// Rows stored under the former ids (the slug alone, so "服务" and "工具" were both "-mcp"; the home's
// path case-folded) move to today's ids at the next start, each with its own name and text.
TEST_F(McpToggleTest, RowsUnderFormerIdsMoveOverOnce) {
    // A capital in the home's path, so its case-folded ids differ from the others whatever the temporary
    // directory is called.
    const fs::path codex_home = home_.root() / "Codex";
    fs::create_directories(codex_home);
    const std::string home = path_text(codex_home);
    // Former ids are the first 12 hex digits of the SHA-256 of the home's path text, a dash, then
    // the slug.
    const std::string former = sha256_hex(home).substr(0, 12) + "-";
    const std::string folded = sha256_hex(ascii_lower(home)).substr(0, 12) + "-";
    // If the two prefixes matched, the folded rows could not be told apart from the former ones.
    ASSERT_NE(former, folded);
    exec("INSERT INTO managed_mcp_servers VALUES ('" + former + "mcp','工具','command = \"t\"',0,'" + home + "','2')");
    exec("INSERT INTO managed_mcp_servers VALUES ('" + former + "files','Files','command = \"F\"',0,'" + home + "','2')");
    // Two rows name Files in the same home and both move to the same new id. Only the one with
    // `command = "F"` remains below.
    exec("INSERT INTO managed_mcp_servers VALUES ('" + folded + "files','Files','command = \"old\"',0,'" + home + "','1')");
    // This row's home is "/elsewhere", so it moves to that home's id and is not listed for this
    // one.
    exec("INSERT INTO managed_mcp_servers VALUES ('" + folded + "x','x','command = \"x\"',0,'/elsewhere','1')");
    // Setting the version to 3 is what makes the next open move the rows.
    exec("PRAGMA user_version = 3");
    engine_ = open_test_engine(home_);

    EXPECT_EQ(rows("SELECT id,name,server_config FROM managed_mcp_servers ORDER BY name"),
              (std::vector<std::string>{
                  mcp_server_id(codex_home, "Files") + "|Files|command = \"F\"",
                  mcp_server_id("/elsewhere", "x") + "|x|command = \"x\"",
                  mcp_server_id(codex_home, "工具") + "|工具|command = \"t\"",
              }));
    std::vector<std::string> listed;
    const Json state = call("get_skills_mcp_state", {{"configDir", home}});
    for (const Json& server : state["mcpServers"])
        listed.push_back(server["name"].get<std::string>() + (server["enabled"].get<bool>() ? ":on" : ":off"));
    // No config.toml exists in this home, so both moved servers list as off.
    EXPECT_EQ(listed, (std::vector<std::string>{"Files:off", "工具:off"}));
    call("toggle_codex_mcp", {{"id", mcp_server_id(codex_home, "工具")}, {"enabled", true}, {"configDir", home}});
    // The name needs quotes as a TOML key, so the table header is written quoted.
    EXPECT_EQ(read_file(codex_home / "config.toml"), "[mcp_servers]\n\n[mcp_servers.\"工具\"]\ncommand = \"t\"\n");

    // Once: a later start finds the database at its version and moves nothing.
    exec("UPDATE managed_mcp_servers SET id='by-hand' WHERE name='Files'");
    engine_ = open_test_engine(home_);
    EXPECT_EQ(rows("SELECT id FROM managed_mcp_servers WHERE name='Files'"), (std::vector<std::string>{"by-hand"}));
}

}  // namespace
}  // namespace hl::test
