// import_existing_skills_mcp: registering what a Codex home holds in the program database.
#include "skills/mcp_servers.h"
#include "skills/skills_fixture.h"
#include "support/test_engine.h"
#include "util/distinct_slug.h"

namespace hl::test {
namespace {

using ImportExistingTest = SkillsFixture;

TEST_F(ImportExistingTest, RegistersEveryServerTableAndEverySkill) {
    write_file(config_path(),
               "[mcp_servers]\ninline = { command = \"i\" }\ndotted.command = \"x\"\n\n"
               "[mcp_servers.docs]\ncommand = \"d\"\n");
    add_skill("skills/a", "---\nname: A\ndescription: First\n---\n");
    add_skill("skills/.system/pdf", skill_md("PDF"));
    add_skill("disabled-skills/b", skill_md("B"));
    add_skill("skills/notes", "# Notes\n");  // no front matter: Codex ignores it
    write_file(codex_home_ / "skills/a/.harborlite-source.json", R"({"repo":"r","owner":"o","branch":"main"})");

    Json state = call("import_existing_skills_mcp");
    EXPECT_EQ(state["message"], "Imported 4 skills and 3 MCP servers");
    EXPECT_EQ(state["skills"].size(), 4u);
    EXPECT_EQ(rows("SELECT id,name,server_config,enabled,codex_home FROM managed_mcp_servers ORDER BY name"),
              (std::vector<std::string>{
                  mcp_server_id(codex_home_, "docs") + "|docs|command = \"d\"|1|" + codex_home_.string(),
                  mcp_server_id(codex_home_, "dotted") + "|dotted|command = \"x\"|1|" + codex_home_.string(),
                  mcp_server_id(codex_home_, "inline") + "|inline|command = \"i\"|1|" + codex_home_.string(),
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

// Rows written while a skill's id was the slug of its folder's path move to today's ids at the next
// start. Folders whose paths slugged alike shared one row, which mixed both: neither keeps it.
TEST_F(ImportExistingTest, RowsUnderFormerIdsMoveOverOnceAndNoSharedRowIsKept) {
    const std::pair<const char*, const char*> folders[] = {
        {"skills/代码审查", "code-review"}, {"skills/文档", "docs"},       // both were "skill"
        {"skills/My Skill", "mine"},        {"skills/my-skill", "lower"},  // both were "my-skill"
        {"skills/Review Notes", "notes"},   {"skills/tools/lint", "lint"}, {"skills/A B", "ab"},
        {"skills/.system/pdf", "pdf"},
    };
    for (const auto& [folder, name] : folders) add_skill(folder, skill_md(name));
    const auto row = [&](const std::string& id, const std::string& name, const fs::path& folder) {
        exec("INSERT INTO managed_skills (id,name,directory,source_path,enabled,updated_at) VALUES ('" + id + "','" +
             name + "','" + folder.string() + "','src-" + name + "',1,'t')");
    };
    row("skill", "code-review", codex_home_ / "skills/文档");  // named by one folder, last seen at the other
    row("my-skill", "mine", codex_home_ / "skills/my-skill");
    row("review-notes", "notes", codex_home_ / "disabled-skills/Review Notes");  // switched on since
    row("tools-lint", "lint", codex_home_ / "skills/tools/lint");
    row("a-b", "ab-former", codex_home_ / "skills/A B");
    row(distinct_slug("A B", "skill"), "ab", codex_home_ / "skills/A B");
    row("system-system-pdf", "pdf", codex_home_ / "skills/.system/pdf");
    row("gone~12345678", "unknown", codex_home_ / "skills/gone");  // no id rule gives it: left alone
    // Quayline's rows of a Windows home, named after the folder.
    row("my-tool", "My Tool", "C:\\Users\\u\\.codex\\skills\\My Tool");
    row("review", "review", "C:\\Users\\u\\.codex\\skills\\review");
    exec("PRAGMA user_version = 4");
    engine_ = open_test_engine(home_);

    EXPECT_EQ(rows("SELECT name,id,source_path FROM managed_skills ORDER BY name"),
              (std::vector<std::string>{
                  "ab|" + distinct_slug("A B", "skill") + "|src-ab",
                  "lint|" + distinct_slug("tools/lint", "skill") + "|src-lint",
                  "notes|" + distinct_slug("Review Notes", "skill") + "|src-notes",
                  "pdf|system-system-pdf|src-pdf",
                  "review|review|src-review",
                  "unknown|gone~12345678|src-unknown",
              }));

    // Each folder's row is written anew with its own name; none takes another's.
    call("import_existing_skills_mcp");
    EXPECT_EQ(rows("SELECT id,name FROM managed_skills WHERE id IN ('skill','my-skill') ORDER BY id"),
              (std::vector<std::string>{"my-skill|lower"}));
    EXPECT_EQ(rows("SELECT name FROM managed_skills WHERE directory='" + (codex_home_ / "skills/文档").string() + "'"),
              (std::vector<std::string>{"docs"}));

    // Once: a later start finds the database at its version and moves nothing.
    exec("UPDATE managed_skills SET id='by-hand' WHERE name='lint'");
    engine_ = open_test_engine(home_);
    EXPECT_EQ(rows("SELECT id FROM managed_skills WHERE name='lint'"), (std::vector<std::string>{"by-hand"}));
}

}  // namespace
}  // namespace hl::test
