// The MCP server list and toggle_codex_mcp, run through the dispatcher on a temporary Codex home.
#include "skills/mcp_servers.h"
#include "skills/skills_fixture.h"
#include "util/path_text.h"

namespace hl::test {
namespace {

class McpToggleTest : public SkillsFixture {
protected:
    std::string id(std::string_view name) { return mcp_server_id(codex_home_, name); }

    // "name:on|off" of every listed server, in list order.
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        const Json state = call("get_skills_mcp_state");
        for (const Json& server : state["mcpServers"])
            out.push_back(server["name"].get<std::string>() + (server["enabled"].get<bool>() ? ":on" : ":off"));
        return out;
    }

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
    const std::string config = "# keep me\nmodel = \"m\"\n\n[mcp_servers.Docs]\ncommand = \"d\"\nargs = [\"x\"]\n";
    write_file(config_path(), config);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Docs:on"}));

    Json state = call("toggle_codex_mcp", {{"id", id("Docs")}, {"enabled", false}});
    EXPECT_EQ(read_file(config_path()), "# keep me\nmodel = \"m\"\n");
    EXPECT_EQ(state["mcpServers"], (Json::array({{{"enabled", false}, {"id", id("Docs")}, {"name", "Docs"},
                                                   {"serverConfig", "command = \"d\"\nargs = [\"x\"]"}}})));
    EXPECT_TRUE(state.contains("skills"));
    EXPECT_EQ(rows("SELECT name,enabled,codex_home FROM managed_mcp_servers"),
              (std::vector<std::string>{"Docs|0|" + codex_home_.string()}));
    EXPECT_EQ(backup_count(), 1u);

    call("toggle_codex_mcp", {{"id", id("Docs")}, {"enabled", true}});
    EXPECT_EQ(read_file(config_path()),
              "# keep me\nmodel = \"m\"\n\n[mcp_servers]\n\n[mcp_servers.Docs]\ncommand = \"d\"\nargs = [\"x\"]\n");
    EXPECT_EQ(rows("SELECT enabled FROM managed_mcp_servers"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(listed(), (std::vector<std::string>{"Docs:on"}));
    EXPECT_EQ(backup_count(), 2u);
}

TEST_F(McpToggleTest, StoredServersOfThisHomeOnly) {
    store_row("zeta", "command = \"z\"", codex_home_);
    store_row("alpha", "command = \"a\"", codex_home_);
    store_row("other", "command = \"o\"", home_.root() / "elsewhere");
    write_file(config_path(), "[mcp_servers.Mid]\ncommand = \"m\"\n[mcp_servers.zeta]\ncommand = \"file wins\"\n");
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha:off", "Mid:on", "zeta:on"}));
    Json zeta = call("get_skills_mcp_state")["mcpServers"][2];
    EXPECT_EQ(zeta["serverConfig"], "command = \"file wins\"");

    fs::remove(config_path());
    EXPECT_EQ(listed(), (std::vector<std::string>{"alpha:off", "zeta:off"}));
    call("toggle_codex_mcp", {{"id", id("alpha")}, {"enabled", true}});
    EXPECT_EQ(read_file(config_path()), "[mcp_servers]\n\n[mcp_servers.alpha]\ncommand = \"a\"\n");
}

TEST_F(McpToggleTest, HomesThatDifferOnlyInCaseKeepTheirOwnServers) {
    const fs::path upper = home_.root() / "Work";
    const fs::path lower = home_.root() / "work";
    for (const fs::path& home : {upper, lower}) write_file(home / "config.toml", "[mcp_servers.files]\ncommand = \"f\"\n");
    call("toggle_codex_mcp", {{"id", mcp_server_id(upper, "files")}, {"enabled", false}, {"configDir", upper.string()}});
    call("get_skills_mcp_state", {{"configDir", lower.string()}});
    const Json servers = call("get_skills_mcp_state", {{"configDir", upper.string()}})["mcpServers"];
    ASSERT_EQ(servers.size(), 1u) << servers.dump();
    EXPECT_EQ(servers[0]["enabled"], false);
}

TEST_F(McpToggleTest, OffWhenAlreadyOffRewritesNothingButTheRow) {
    store_row("gone", "command = \"g\"", codex_home_);
    call("toggle_codex_mcp", {{"id", id("gone")}, {"enabled", "yes"}});
    EXPECT_EQ(read_file(config_path()), "");
    EXPECT_EQ(rows("SELECT enabled FROM managed_mcp_servers"), (std::vector<std::string>{"0"}));
}

TEST_F(McpToggleTest, FailuresChangeNeitherFileNorDatabase) {
    store_row("kept", "command = \"k\"", codex_home_);
    store_row("broken", "command = ", codex_home_);
    EXPECT_APP_ERROR(call("toggle_codex_mcp", {{"id", "nope"}, {"enabled", true}}), "MCP server not found");
    EXPECT_EQ(backup_count(), 0u);
    // An invalid file hides its own servers but the stored ones are still listed.
    write_file(config_path(), "[mcp_servers.x]\ncommand = ");
    EXPECT_EQ(listed(), (std::vector<std::string>{"broken:off", "kept:off"}));

    const struct {
        const char* name;
        std::string config;
        const char* server;
        std::string error_prefix;
    } cases[] = {
        {"config.toml does not parse", "model = [", "kept", "invalid config.toml: "},
        {"config.toml is not UTF-8", "model = \"caf\xE9\"\n", "kept", config_path().string() + ": stream did not contain valid UTF-8"},
        {"the stored text does not parse", "model = \"m\"\n", "broken", "invalid config.toml: "},
    };
    for (const auto& c : cases) {
        write_file(config_path(), c.config);
        EXPECT_APP_ERROR(call("toggle_codex_mcp", {{"id", id(c.server)}, {"enabled", true}}),
                         ::testing::StartsWith(c.error_prefix))
            << c.name;
        EXPECT_EQ(read_file(config_path()), c.config) << c.name;
        EXPECT_EQ(rows("SELECT name,enabled,updated_at FROM managed_mcp_servers ORDER BY name"),
                  (std::vector<std::string>{"broken|1|t", "kept|1|t"}))
            << c.name;
    }
}

TEST_F(McpToggleTest, InlineServersSurviveAToggleOfAnother) {
    write_file(config_path(), "[mcp_servers]\ninline = { command = \"i\" }\n\n[mcp_servers.real]\ncommand = \"r\"\n");
    EXPECT_EQ(listed(), (std::vector<std::string>{"real:on"}));
    call("toggle_codex_mcp", {{"id", id("real")}, {"enabled", false}});
    EXPECT_EQ(read_file(config_path()), "[mcp_servers]\ninline = { command = \"i\" }\n");

    write_file(config_path(), "mcp_servers = { a = { command = \"a\" } }\n");
    store_row("b", "command = \"b\"", codex_home_);
    call("toggle_codex_mcp", {{"id", id("b")}, {"enabled", true}});
    EXPECT_EQ(read_file(config_path()),
              "[mcp_servers]\n\n[mcp_servers.a]\ncommand = \"a\"\n\n[mcp_servers.b]\ncommand = \"b\"\n");
}

// The row of another name under the same id (a switched-off "docs") takes the name of the server
// switched off, so switching it on again writes it back under its own name.
TEST_F(McpToggleTest, OffRecordsTheNameOfTheServerSwitchedOff) {
    store_row("docs", "command = \"old\"", codex_home_);
    write_file(config_path(), "[mcp_servers.Docs]\ncommand = \"d\"\n");
    call("toggle_codex_mcp", {{"id", id("Docs")}, {"enabled", false}});
    EXPECT_EQ(listed(), (std::vector<std::string>{"Docs:off"}));
    call("toggle_codex_mcp", {{"id", id("Docs")}, {"enabled", true}});
    EXPECT_EQ(read_file(config_path()), "[mcp_servers]\n\n[mcp_servers.Docs]\ncommand = \"d\"\n");
}

TEST_F(McpToggleTest, NamesThatCollapseIntoOneId) {
    write_file(config_path(), "[mcp_servers.Files]\ncommand = \"1\"\n[mcp_servers.files]\ncommand = \"2\"\n");
    Json servers = call("get_skills_mcp_state")["mcpServers"];
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0]["name"], "files");
}

}  // namespace
}  // namespace hl::test
