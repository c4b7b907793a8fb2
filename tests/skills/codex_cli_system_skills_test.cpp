// The skill scan on the system skills the real Codex CLI writes into its home, checked against an outside
// reading of the same files (a YAML parser for the manifests, Python's SHA-256 for the digests); and the
// MCP server list against the servers the real CLI reports.
#include <algorithm>
#include <map>
#include <set>

#include <gmock/gmock.h>

#include "skills_fixture.h"
#include "support/codex_cli/codex_cli.h"
#include "providers/config_toml.h"
#include "skills/mcp_servers.h"
#include "util/json_text.h"

namespace hl::test {
namespace {

class CodexCliSystemSkillsTest : public SkillsFixture {
protected:
    // Runs once before the suite's first test, so codex_cli() is first called here and not inside
    // a test body; its result is thrown away and only the call matters.
    static void SetUpTestSuite() { (void)codex_cli(); }
};

// The real CLI is run offline once so that it writes its system skills under skills/.system; that
// folder is then read twice, by the Python reference script and by get_skills_mcp_state, and the
// two readings must agree skill by skill.
TEST_F(CodexCliSystemSkillsTest, EverySystemSkillIsListedAsCodexWroteIt) {
    HL_REQUIRE_CODEX_CLI();
    // The work folder is a sibling of the Codex home, and the requests file is written beside it
    // too, so neither ends up inside the folder being scanned.
    const fs::path work = codex_home_.parent_path() / "work";
    fs::create_directories(work);
    write_file(config_path(), codex_stub_config("alpha"));
    const CommandResult run =
        run_codex_offline(codex_cli(), codex_home_, work, codex_home_.parent_path() / "requests.jsonl",
                          {"exec", "--skip-git-repo-check", "hello"});
    // Any failed exec stops the test here, and the CLI's output is printed so the cause can be
    // seen.
    ASSERT_EQ(run.status, 0) << run.output;
    const fs::path system = codex_home_ / "skills" / ".system";
    ASSERT_TRUE(fs::is_directory(system));

    // Both the script path and the skills folder pass through shell_quote, so a path with spaces
    // or quotes reaches Python as a single argument.
    const CommandResult reference = run_shell("/usr/bin/python3 " +
                                              shell_quote(codex_cli_support_dir() + "/skill_reference.py") + " " +
                                              shell_quote(system.string()));
    ASSERT_EQ(reference.status, 0) << reference.output;
    const Json expected = parse_json_text(reference.output);
    // The reference output is a JSON list with one entry per skill folder; fewer than three
    // entries means Codex did not write its usual set.
    ASSERT_GE(expected.size(), 3u) << "Codex wrote fewer system skills than it ships";

    const Json state = call("get_skills_mcp_state", {{"configDir", codex_home_.string()}});
    const Json& skills = state.at("skills");
    // The counts must match before the search below, because that search only proves each expected
    // skill is present, not that nothing extra is listed.
    ASSERT_EQ(skills.size(), expected.size()) << skills.dump(1);
    std::set<std::string> ids;
    for (const Json& want : expected) {
        // Skills are matched by directory, not by position, because the reference script and the
        // scan may list them in different orders.
        const auto found = std::find_if(skills.begin(), skills.end(),
                                        [&](const Json& skill) { return skill.at("directory") == want.at("directory"); });
        ASSERT_NE(found, skills.end()) << want.at("directory");
        const std::string folder = fs::path(want.at("directory").get<std::string>()).filename().string();
        // The id is built from the folder name alone: a folder named "foo" must give
        // "system-system-foo".
        EXPECT_EQ(found->at("id"), "system-system-" + folder);
        EXPECT_EQ(found->at("name"), want.at("name"));
        EXPECT_EQ(found->at("description"), want.at("description"));
        EXPECT_EQ(found->at("contentHash"), want.at("contentHash")) << folder;
        EXPECT_EQ(found->at("kind"), "system");
        EXPECT_EQ(found->at("enabled"), true);
        EXPECT_EQ(found->at("toggleable"), false);
        EXPECT_EQ(found->at("updateAvailable"), false);
        EXPECT_TRUE(found->at("source").is_null());
        ids.insert(found->at("id").get<std::string>());
    }
    // Together with the equal counts checked above, distinct ids show that no two listed skills
    // share an id.
    EXPECT_EQ(ids.size(), skills.size());
    // Listed by name, as the skills view shows them.
    EXPECT_TRUE(std::is_sorted(skills.begin(), skills.end(), [](const Json& a, const Json& b) {
        return a.at("name").get<std::string>() < b.at("name").get<std::string>();
    }));
    // A system skill stays where Codex put it.
    EXPECT_APP_ERROR(call("toggle_codex_skill",
                      {{"configDir", codex_home_.string()}, {"id", skills[0].at("id")}, {"enabled", false}}),
              "system skills cannot be toggled");
    EXPECT_TRUE(fs::is_directory(fs::path(skills[0].at("directory").get<std::string>())));
}

// A skill folder Codex does not load is listed with Codex's own reason, never as enabled; one it loads is
// listed enabled under the name and description Codex gives it.
TEST_F(CodexCliSystemSkillsTest, SkillsAreListedAsCodexLoadsOrIgnoresThem) {
    HL_REQUIRE_CODEX_CLI();
    const std::string long_name(65, 'n');
    std::string thirty_characters;
    for (int i = 0; i < 30; ++i) thirty_characters += "审";
    const std::pair<const char*, std::string> manifests[] = {
        {"loaded", "---\nname: loaded\ndescription: Loads\n---\n# Body\n"},
        {"no-front-matter", "# Notes\nJust text\n"},
        {"empty-front-matter", "---\n---\nbody\n"},
        {"unterminated", "---\nname: open\ndescription: never closed\nbody\n"},
        {"closed-by-dots", "---\nname: dots\ndescription: x\n...\nbody\n"},
        {"byte-order-mark", "\xEF\xBB\xBF---\nname: bom\ndescription: x\n---\n"},
        {"blank-first", "\n---\nname: blank\ndescription: x\n---\n"},
        {"no-description", "---\nname: nodesc\n---\n"},
        {"blank-description", "---\nname: blankdesc\ndescription: \"  \"\n---\n"},
        {"blank-header", "---\n  \n---\n"},
        {"no-name", "---\ndescription: Named after its folder\n---\n"},
        {"blank-name", "---\nname: \"  \"\ndescription: x\n---\n"},
        {"long-name", "---\nname: " + long_name + "\ndescription: x\n---\n"},
        // 30 characters, 90 bytes: the limit counts characters.
        {"名字", "---\nname: " + thirty_characters + "\ndescription: x\n---\n"},
        {"spaced-delimiters", "--- \nname: spaced\ndescription: x\n  ---\n"},
        {"crlf", "---\r\nname: crlf\r\ndescription: Lines end in CR LF\r\n---\r\n"},
        {"folded", "---\nname: folded\ndescription: >\n  line one\n  line two\n---\n"},
    };
    // Each folder holds one manifest; the folder names include a non-ASCII one, so folder names
    // are handled as UTF-8.
    for (const auto& [folder, text] : manifests) add_skill(fs::path("skills") / folder, text);
    const fs::path work = codex_home_.parent_path() / "work";
    fs::create_directories(work);
    const CommandResult run = codex_skills_list(codex_cli(), codex_home_, work);
    ASSERT_EQ(run.status, 0) << run.output;
    // Codex may print log lines before its JSON, so the text from the last newline followed by '{'
    // is parsed. If the output itself starts with '{', rfind gives npos, npos + 1 wraps to 0, and
    // the whole output is parsed.
    const Json codex = parse_json_text(run.output.substr(run.output.rfind("\n{") + 1));

    // Codex's verdict per folder: "loaded|name|description" or "ignored|reason".
    std::map<std::string, std::string> expected, ours;
    const auto folder_of = [](const Json& entry) {
        return fs::path(entry.at("path").get<std::string>()).parent_path().filename().string();
    };
    // Paths under /.system/ are skipped, since the first test covers the system skills and this
    // map holds only the folders made above.
    for (const Json& skill : codex.at("skills"))
        if (skill.at("path").get<std::string>().find("/.system/") == std::string::npos)
            expected[folder_of(skill)] = "loaded|" + skill.at("name").get<std::string>() + "|" +
                                         skill.at("description").get<std::string>();
    // Errors are stored after loaded skills, so a folder that Codex reports both ways ends up
    // recorded as ignored.
    for (const Json& error : codex.at("errors")) expected[folder_of(error)] = "ignored|" + error.at("message").get<std::string>();
    // Every manifest folder must get exactly one verdict from Codex, either loaded or ignored.
    ASSERT_EQ(expected.size(), std::size(manifests)) << run.output;

    const Json state = call("get_skills_mcp_state", {{"configDir", codex_home_.string()}});
    for (const Json& skill : state.at("skills")) {
        if (skill.at("kind") == "system") continue;
        // A non-null codexIgnores holds Codex's reason, and an ignored skill must be neither
        // enabled nor toggleable.
        const bool ignored = !skill.at("codexIgnores").is_null();
        EXPECT_EQ(skill.at("enabled"), !ignored) << skill.dump();
        EXPECT_EQ(skill.at("toggleable"), !ignored) << skill.dump();
        ours[fs::path(skill.at("directory").get<std::string>()).filename().string()] =
            ignored ? "ignored|" + skill.at("codexIgnores").get<std::string>()
                    : "loaded|" + skill.at("name").get<std::string>() + "|" + skill.at("description").get<std::string>();
    }
    // The whole maps are compared, so an extra folder, a missing folder or a reason worded
    // differently from Codex's fails the test.
    EXPECT_EQ(ours, expected);
}

// "name:on|off" of every server, sorted: as `codex mcp list --json` reports them, and as we list those
// of config.toml (a server we switched off is gone from the file, so Codex lists it nowhere).
std::vector<std::string> codex_mcp_servers(const fs::path& codex_home) {
    // The work folder is created here too, since this helper can be called before any test has
    // made it.
    const fs::path work = codex_home.parent_path() / "work";
    fs::create_directories(work);
    const CommandResult run = run_codex_offline(codex_cli(), codex_home, work, {}, {"mcp", "list", "--json"});
    EXPECT_EQ(run.status, 0) << run.output;
    // The JSON list starts either at the first byte or after the first newline that is followed by
    // '['. If neither is found, start is npos and start + 1 wraps to 0, so the whole output is
    // parsed.
    const std::size_t start = run.output.find("\n[");
    const Json listed = parse_json_text(run.output.starts_with("[") ? run.output : run.output.substr(start + 1));
    std::vector<std::string> servers;
    for (const Json& server : listed)
        servers.push_back(server.at("name").get<std::string>() + (server.at("enabled").get<bool>() ? ":on" : ":off"));
    // The list is sorted so that comparisons do not depend on the order in which Codex prints
    // servers.
    std::sort(servers.begin(), servers.end());
    return servers;
}

TEST_F(CodexCliSystemSkillsTest, McpServersAgreeWithCodexThroughAnOffAndOnOfEach) {
    // Without the CLI the test is skipped, not failed, and the reason is reported.
    if (!codex_cli().available()) GTEST_SKIP() << codex_cli().why_not;
    std::string config = codex_stub_config("alpha");
    // The names pair up by case ("files" and "Files"), by space against hyphen, and by
    // punctuation, and two of them are non-ASCII; each is written as a quoted key, and only 工具
    // starts switched off.
    const char* names[] = {"服务", "工具", "files", "Files", "my server", "my-server", "docs!", "docs?"};
    for (const char* name : names)
        config += std::string("\n[mcp_servers.\"") + name + "\"]\ncommand = \"true\"\n" +
                  (std::string_view(name) == "工具" ? "enabled = false\n" : "");
    write_file(config_path(), config);
    // A server we switched off is dropped from this list, because Codex has no way to list it;
    // servers switched off in the file itself stay and show as ":off".
    const auto ours = [&] {
        std::set<std::string> in_file;
        for (const ConfigMcpServer& server : config_mcp_servers(parse_toml_document(read_file(config_path()))))
            in_file.insert(server.name);
        std::vector<std::string> servers;
        const Json state = call("get_skills_mcp_state");
        for (const Json& server : state.at("mcpServers")) {
            const std::string name = server.at("name").get<std::string>();
            // Switched off by us: kept in the database, absent from config.toml.
            if (!in_file.contains(name)) continue;
            servers.push_back(name + (server.at("enabled").get<bool>() ? ":on" : ":off"));
        }
        std::sort(servers.begin(), servers.end());
        return servers;
    };
    const std::vector<std::string> before = codex_mcp_servers(codex_home_);
    ASSERT_EQ(before.size(), std::size(names));
    EXPECT_EQ(ours(), before);
    // The state still holds every server, so switching servers off must not remove their rows.
    EXPECT_EQ(call("get_skills_mcp_state").at("mcpServers").size(), std::size(names));

    for (const char* name : names) {
        const std::string id = mcp_server_id(codex_home_, name);
        // Switching a server off removes it from config.toml, so Codex must list one fewer.
        // Switching it on must bring it back as ":on", even 工具, which started off in the file.
        call("toggle_codex_mcp", {{"id", id}, {"enabled", false}});
        const std::vector<std::string> off = codex_mcp_servers(codex_home_);
        EXPECT_EQ(off.size(), std::size(names) - 1) << name;
        EXPECT_EQ(ours(), off) << name;
        call("toggle_codex_mcp", {{"id", id}, {"enabled", true}});
        const std::vector<std::string> on = codex_mcp_servers(codex_home_);
        EXPECT_EQ(ours(), on) << name;
        EXPECT_NE(std::find(on.begin(), on.end(), std::string(name) + ":on"), on.end()) << name;
    }
    // After every server has gone off and on again, the count is still eight: toggling neither
    // adds nor loses rows.
    EXPECT_EQ(call("get_skills_mcp_state").at("mcpServers").size(), std::size(names));
}

// Servers written as inline tables, inside a [mcp_servers] section or as one inline mcp_servers, are
// Codex's servers like the others: listed as Codex lists them, and switched off and on again.
TEST_F(CodexCliSystemSkillsTest, InlineServersAgreeWithCodexThroughAnOffAndOnOfEach) {
    if (!codex_cli().available()) GTEST_SKIP() << codex_cli().why_not;
    const struct {
        const char* name;
        const char* servers;
        std::vector<std::string> listed;
    } cases[] = {
        {"inline entries", "[mcp_servers]\na = { command = \"true\", args = [\"-x\"] }\nb = { command = \"true\", enabled = false }\n"
                           "\n[mcp_servers.c]\ncommand = \"true\"\n",
         {"a:on", "b:off", "c:on"}},
        {"one inline mcp_servers", "mcp_servers = { a = { command = \"true\" }, d.command = \"true\" }\n", {"a:on", "d:on"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A root key goes before the stand-in's tables, a section after them.
        const std::string servers = c.servers;
        // A bare key written after a [table] header belongs to that table in TOML, so a root
        // mcp_servers placed after the stub config's tables would become part of them.
        write_file(config_path(), servers.starts_with("[") ? codex_stub_config("alpha") + "\n" + servers
                                                           : servers + codex_stub_config("alpha"));
        // Each case starts with no managed rows left over from the previous case's toggles.
        exec("DELETE FROM managed_mcp_servers");
        EXPECT_EQ(codex_mcp_servers(codex_home_), c.listed);
        const Json state = call("get_skills_mcp_state");
        std::vector<std::string> ours;
        for (const Json& server : state.at("mcpServers"))
            ours.push_back(server.at("name").get<std::string>() + (server.at("enabled").get<bool>() ? ":on" : ":off"));
        EXPECT_EQ(ours, c.listed);

        // Each off, then on again: on, it is a table of its own with its keys (args included).
        std::vector<std::string> current = c.listed;
        for (const std::string& listed : c.listed) {
            const std::string name = listed.substr(0, listed.find(':'));
            const std::string id = mcp_server_id(codex_home_, name);
            call("toggle_codex_mcp", {{"id", id}, {"enabled", false}});
            std::erase(current, listed);
            EXPECT_EQ(codex_mcp_servers(codex_home_), current) << name;
            call("toggle_codex_mcp", {{"id", id}, {"enabled", true}});
            current.push_back(name + ":on");
            std::sort(current.begin(), current.end());
            EXPECT_EQ(codex_mcp_servers(codex_home_), current) << name << "\n" << read_file(config_path());
            // A re-enabled server must come back as a table of its own, whatever form it had
            // before; for a, the args array keeps its source text.
            const toml::Item server = parse_toml_document(read_file(config_path())).get("mcp_servers").get(name);
            EXPECT_TRUE(server.is_table()) << name;
            if (name == "a" && std::string_view(c.name) == "inline entries") {
                EXPECT_EQ(server.get("args").source(), "[\"-x\"]");
            }
        }
    }
}

// A config.toml Codex can't load (a byte that isn't UTF-8, a line that doesn't parse) shows no servers
// to Codex either: the state says why, never that there are none.
TEST_F(CodexCliSystemSkillsTest, AConfigCodexCannotReadIsSaidNotListedAsEmpty) {
    if (!codex_cli().available()) GTEST_SKIP() << codex_cli().why_not;
    const fs::path work = codex_home_.parent_path() / "work";
    fs::create_directories(work);
    const std::string servers = "[mcp_servers.a]\ncommand = \"true\"\n[mcp_servers.b]\ncommand = \"true\"\n";
    // The three configs fail in different ways: a Latin-1 byte in a string, an unclosed table
    // header, and a server entry that is a string instead of a table.
    const std::pair<std::string, const char*> cases[] = {
        {codex_stub_config("alpha") + "note = \"caf\xE9\"\n" + servers, "is not UTF-8 text"},
        {codex_stub_config("alpha") + servers + "[mcp_servers.c\n", "does not parse"},
        {codex_stub_config("alpha") + servers + "[mcp_servers]\nd = \"true\"\n", "`mcp_servers.d` is not a server's table"},
    };
    for (const auto& [config, problem] : cases) {
        SCOPED_TRACE(problem);
        write_file(config_path(), config);
        const CommandResult run = run_codex_offline(codex_cli(), codex_home_, work, {}, {"mcp", "list", "--json"});
        // Codex refuses each of these configs; the state must then show an empty server list
        // together with a problem naming the cause, so an unreadable file is never shown as a file
        // with no servers.
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_THAT(run.output, ::testing::HasSubstr("failed to load"));
        const Json state = call("get_skills_mcp_state");
        EXPECT_EQ(state.at("mcpServers"), Json::array());
        EXPECT_THAT(state.at("mcpServersProblem").get<std::string>(), ::testing::HasSubstr(problem));
    }
}

}  // namespace
}  // namespace hl::test
