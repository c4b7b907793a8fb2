// import_existing_skills_mcp: registering what a Codex home holds in the program database.
#include "skills/mcp_servers.h"
#include "skills/skills_fixture.h"

namespace hl::test {
namespace {

using ImportExistingTest = SkillsFixture;

TEST_F(ImportExistingTest, RegistersServerTablesAndEverySkill) {
    write_file(config_path(),
               "[mcp_servers]\ninline = { command = \"i\" }\ndotted.command = \"x\"\n\n"
               "[mcp_servers.docs]\ncommand = \"d\"\n");
    add_skill("skills/a", "---\nname: A\ndescription: First\n---\n");
    add_skill("skills/.system/pdf", skill_md("PDF"));
    add_skill("disabled-skills/b", skill_md("B"));
    add_skill("skills/notes", "# Notes\n");  // no front matter: Codex ignores it
    write_file(codex_home_ / "skills/a/.harborlite-source.json", R"({"repo":"r","owner":"o","branch":"main"})");

    Json state = call("import_existing_skills_mcp");
    EXPECT_EQ(state["message"], "Imported 4 skills and 2 MCP servers");
    EXPECT_EQ(state["skills"].size(), 4u);
    EXPECT_EQ(rows("SELECT id,name,server_config,enabled,codex_home FROM managed_mcp_servers ORDER BY name"),
              (std::vector<std::string>{
                  mcp_server_id(codex_home_, "docs") + "|docs|command = \"d\"|1|" + codex_home_.string(),
                  mcp_server_id(codex_home_, "dotted") + "|dotted|command = \"x\"|1|" + codex_home_.string(),
              }));
    EXPECT_EQ(rows("SELECT id,name,description,source_path,enabled FROM managed_skills ORDER BY id"),
              (std::vector<std::string>{
                  "a|A|First|{\"branch\":\"main\",\"owner\":\"o\",\"repo\":\"r\"}|1",
                  "b|B|A skill|<null>|0",
                  "notes|Notes||<null>|0",
                  "system-system-pdf|PDF|A skill|<null>|1",
              }));
}

TEST_F(ImportExistingTest, UpdatesOnlyWhatFollowsTheHome) {
    add_skill("skills/a", skill_md("A"));
    write_file(config_path(), "[mcp_servers.docs]\ncommand = \"d\"\n");
    call("import_existing_skills_mcp");
    exec("UPDATE managed_mcp_servers SET enabled=0");
    exec("INSERT INTO managed_mcp_servers VALUES ('old','old','command = \"o\"',0,'" + codex_home_.string() + "','t')");

    write_file(codex_home_ / "skills/a/SKILL.md", "---\nname: Renamed\ndescription: New\n---\n");
    write_file(codex_home_ / "skills/a/.harborlite-source.json", R"({"repo":"r"})");
    Json state = call("import_existing_skills_mcp");
    EXPECT_EQ(state["message"], "Imported 1 skills and 1 MCP servers");
    EXPECT_EQ(rows("SELECT name,description,source_path,content_hash FROM managed_skills"),
              (std::vector<std::string>{"A|A skill|<null>|" + state["skills"][0]["contentHash"].get<std::string>()}));
    EXPECT_EQ(rows("SELECT name,enabled FROM managed_mcp_servers ORDER BY name"),
              (std::vector<std::string>{"docs|1", "old|0"}));
}

TEST_F(ImportExistingTest, ConfigProblems) {
    add_skill("skills/a");
    write_file(config_path(), "[mcp_servers.docs\n");
    EXPECT_APP_ERROR(call("import_existing_skills_mcp", Json::object()), ::testing::StartsWith("invalid config.toml: "));
    EXPECT_TRUE(rows("SELECT id FROM managed_skills").empty());

    // Unreadable as UTF-8: no servers, the skills are still registered.
    write_file(config_path(), "[mcp_servers.docs]\ncommand = \"\xFF\"\n");
    EXPECT_EQ(call("import_existing_skills_mcp")["message"], "Imported 1 skills and 0 MCP servers");
    fs::remove(config_path());
    EXPECT_EQ(call("import_existing_skills_mcp")["message"], "Imported 1 skills and 0 MCP servers");
}

}  // namespace
}  // namespace hl::test
