// The skill scan on the system skills the real Codex CLI writes into its home, checked against an outside
// reading of the same files (a YAML parser for the manifests, Python's SHA-256 for the digests).
#include <algorithm>
#include <set>

#include "skills_fixture.h"
#include "support/codex_cli/codex_cli.h"
#include "util/json_text.h"

namespace hl::test {
namespace {

class CodexCliSystemSkillsTest : public SkillsFixture {
protected:
    static void SetUpTestSuite() { (void)codex_cli(); }
};

TEST_F(CodexCliSystemSkillsTest, EverySystemSkillIsListedAsCodexWroteIt) {
    HL_REQUIRE_CODEX_CLI();
    const fs::path work = codex_home_.parent_path() / "work";
    fs::create_directories(work);
    write_file(config_path(), codex_stub_config("alpha"));
    const CommandResult run =
        run_codex_offline(codex_cli(), codex_home_, work, codex_home_.parent_path() / "requests.jsonl",
                          {"exec", "--skip-git-repo-check", "hello"});
    ASSERT_EQ(run.status, 0) << run.output;
    const fs::path system = codex_home_ / "skills" / ".system";
    ASSERT_TRUE(fs::is_directory(system));

    const CommandResult reference = run_shell("/usr/bin/python3 " +
                                              shell_quote(codex_cli_support_dir() + "/skill_reference.py") + " " +
                                              shell_quote(system.string()));
    ASSERT_EQ(reference.status, 0) << reference.output;
    const Json expected = parse_json_text(reference.output);
    ASSERT_GE(expected.size(), 3u) << "Codex wrote fewer system skills than it ships";

    const Json state = call("get_skills_mcp_state", {{"configDir", codex_home_.string()}});
    const Json& skills = state.at("skills");
    ASSERT_EQ(skills.size(), expected.size()) << skills.dump(1);
    std::set<std::string> ids;
    for (const Json& want : expected) {
        const auto found = std::find_if(skills.begin(), skills.end(),
                                        [&](const Json& skill) { return skill.at("directory") == want.at("directory"); });
        ASSERT_NE(found, skills.end()) << want.at("directory");
        const std::string folder = fs::path(want.at("directory").get<std::string>()).filename().string();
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

}  // namespace
}  // namespace hl::test
