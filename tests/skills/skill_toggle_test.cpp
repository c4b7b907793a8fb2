// toggle_codex_skill and the directory move under it.
#include <SQLiteCpp/Database.h>

#include "skills/skill_move.h"
#include "skills/skills_fixture.h"
#include "util/distinct_slug.h"

namespace hl::test {
namespace {

class SkillToggleTest : public SkillsFixture {
protected:
    // Wraps the toggle command. The reply is the whole skills state, which the tests read through
    // its "skills" array.
    Json toggle(std::string_view id, bool enabled) { return call("toggle_codex_skill", {{"id", id}, {"enabled", enabled}}); }

    // Looks for an exact id match in the state's "skills" array. Returns a null Json when no entry
    // matches, so a missing id reaches the caller's comparison instead of stopping the test.
    Json only_skill(const Json& state, std::string_view id) {
        for (const Json& skill : state["skills"])
            if (skill["id"] == id) return skill;
        return nullptr;
    }
};

TEST_F(SkillToggleTest, DisableAndEnableMoveTheFolderAndRecordTheState) {
    // The nested lib/tool.py checks that the whole folder tree moves, not just SKILL.md.
    add_skill("skills/foo", skill_md("Foo"));
    write_file(codex_home_ / "skills/foo/lib/tool.py", "x");
    // Importing puts the skill into managed_skills, so the test can check the enabled column
    // afterwards.
    call("import_existing_skills_mcp");
    Json before = only_skill(call("get_skills_mcp_state"), "foo");

    // Disabling moves skills/foo to disabled-skills/foo under the Codex home.
    Json state = toggle("foo", false);
    EXPECT_FALSE(fs::exists(codex_home_ / "skills/foo"));
    EXPECT_EQ(read_file(codex_home_ / "disabled-skills/foo/lib/tool.py"), "x");
    Json after = only_skill(state, "foo");
    EXPECT_EQ(after["enabled"], false);
    // The hash is the same before and after the move, so moving a folder leaves its content hash
    // unchanged.
    EXPECT_EQ(after["contentHash"], before["contentHash"]);
    // rows() returns each column as text, so the enabled flag reads back as "0" or "1".
    EXPECT_EQ(rows("SELECT enabled FROM managed_skills WHERE id='foo'"), (std::vector<std::string>{"0"}));

    // A skill that is already off can't be switched off again: that id gives "skill not found"
    // rather than doing nothing.
    EXPECT_APP_ERROR(call("toggle_codex_skill", {{"id", "foo"}, {"enabled", false}}), "skill not found");
    EXPECT_APP_ERROR(toggle("Foo", true), "skill not found");  // ids are exact
    // Switching back on reverses the move and sets enabled to 1 in the same table.
    toggle("foo", true);
    EXPECT_TRUE(fs::exists(codex_home_ / "skills/foo/SKILL.md"));
    EXPECT_EQ(rows("SELECT enabled FROM managed_skills WHERE id='foo'"), (std::vector<std::string>{"1"}));
}

// Skills can nest: skills/tools holds its own SKILL.md and also the lint skill below it.
TEST_F(SkillToggleTest, NestedSkillsMoveWithTheirPath) {
    add_skill("skills/tools", skill_md("Tools"));
    add_skill("skills/tools/lint", skill_md("Lint"));
    add_skill("skills/My Skill", skill_md("Mine"));
    // The nested skill's id comes from its relative path, so the test builds it with the same
    // helper rather than writing the slug by hand.
    const std::string lint = distinct_slug("tools/lint", "skill");
    Json state = toggle("tools", false);
    // Moving the parent takes lint along, and lint is still listed under its own id, now as off.
    EXPECT_EQ(only_skill(state, lint)["enabled"], false);
    EXPECT_TRUE(fs::exists(codex_home_ / "disabled-skills/tools/lint/SKILL.md"));
    // The parent is switched back on so the next step starts with both skills under skills/.
    toggle("tools", true);

    // Disabling the inner skill alone moves only tools/lint. Its parent stays where it was.
    toggle(lint, false);
    EXPECT_TRUE(fs::exists(codex_home_ / "disabled-skills/tools/lint/SKILL.md"));
    EXPECT_TRUE(fs::exists(codex_home_ / "skills/tools/SKILL.md"));
    // A folder name with a space still gets a working id, and all three skills stay listed after
    // it is switched off.
    EXPECT_EQ(toggle(distinct_slug("My Skill", "skill"), false)["skills"].size(), 3u);
}

TEST_F(SkillToggleTest, RefusalsLeaveEverythingInPlace) {
    // Three cases: a skill under skills/.system, a disabled dup, and an enabled skills/dup that
    // has no SKILL.md of its own, only one in its sub folder.
    add_skill("skills/.system/pdf", skill_md("PDF"));
    add_skill("disabled-skills/dup", skill_md("Disabled copy"));
    add_skill("skills/dup/sub", skill_md("Nested"));
    // Skills below .system are refused whichever way the toggle is asked.
    EXPECT_APP_ERROR(call("toggle_codex_skill", {{"id", "system-system-pdf"}, {"enabled", false}}),
              "system skills cannot be toggled");
    // A folder of that name that is no skill is met all the same.
    EXPECT_APP_ERROR(call("toggle_codex_skill", {{"id", "dup"}, {"enabled", true}}),
                     (codex_home_ / "disabled-skills/dup").string() + " can't be switched on: " +
                         (codex_home_ / "skills/dup").string() +
                         " already holds a folder of that name; remove or rename one of the two first");
    // After the refusal both folders, and the nested skill inside skills/dup, are exactly as they
    // were.
    EXPECT_EQ(read_file(codex_home_ / "skills/dup/sub/SKILL.md"), skill_md("Nested"));
    EXPECT_EQ(read_file(codex_home_ / "disabled-skills/dup/SKILL.md"), skill_md("Disabled copy"));
    // A request with no id at all is reported as an unknown skill.
    EXPECT_APP_ERROR(call("toggle_codex_skill", {{"enabled", true}}), "skill not found");
    // Codex loads it from neither folder: it is listed as neither on nor off.
    add_skill("skills/notes", "# Notes\n");
    // A SKILL.md with no front matter is refused with the reason, and the folder is not moved.
    EXPECT_APP_ERROR(toggle("notes", false),
                     "Codex ignores the skill Notes (missing YAML frontmatter delimited by ---); fix its SKILL.md first");
    EXPECT_EQ(read_file(codex_home_ / "skills/notes/SKILL.md"), "# Notes\n");
}

// A SKILL.md at the top of skills/ makes skills/ itself a skill. Disabling it would move the whole
// root, .system included.
TEST_F(SkillToggleTest, ASkillInTheRootIsNotDisabledByMovingTheWholeRoot) {
    add_skill("skills", skill_md("Root"));
    add_skill("skills/.system/pdf", skill_md("PDF"));
    // An empty relative path gives the id of the root skill.
    EXPECT_APP_ERROR(call("toggle_codex_skill", {{"id", distinct_slug("", "skill")}, {"enabled", false}}),
                     "a skill whose SKILL.md lies directly in skills cannot be disabled; move it into a folder of its "
                     "own first");
    EXPECT_TRUE(fs::exists(codex_home_ / "skills/.system/pdf/SKILL.md"));
    // Refused before anything is created, so not even an empty disabled-skills folder is left
    // behind.
    EXPECT_FALSE(fs::exists(codex_home_ / "disabled-skills"));
}

TEST_F(SkillToggleTest, NeverMovesThroughALinkOutOfTheSkillFolders) {
    add_skill("skills/tools/lint");
    fs::create_directories(home_.root() / "outside");
    fs::create_directories(codex_home_ / "disabled-skills");
    // disabled-skills/tools is a link to a folder outside the Codex home, so the target
    // disabled-skills/tools/lint would resolve into that folder.
    fs::create_directory_symlink(home_.root() / "outside", codex_home_ / "disabled-skills/tools");
    EXPECT_APP_ERROR(call("toggle_codex_skill", {{"id", distinct_slug("tools/lint", "skill")}, {"enabled", false}}),
              "skill is outside the managed skill directory");
    EXPECT_TRUE(fs::exists(codex_home_ / "skills/tools/lint/SKILL.md"));
    // The refusal comes before any write: nothing lands in the linked folder and the skill stays
    // put.
    EXPECT_TRUE(fs::is_empty(home_.root() / "outside"));
}

// Folder names that once slugged into one id (any two in Chinese, case and punctuation pairs): a toggle
// moves exactly the folder clicked.
TEST_F(SkillToggleTest, FoldersNamedAlikeAreToggledApart) {
    // Each pair is two folder names that must still get two distinct ids. The pairs cover
    // non-Latin text, case, and punctuation against a hyphen.
    const std::pair<const char*, const char*> pairs[] = {
        {"代码审查", "文档"}, {"My Skill", "my-skill"}, {"Review", "review"}, {"a b", "a-b"}, {"x!", "x?"},
    };
    for (const auto& [first, second] : pairs) {
        add_skill(fs::path("skills") / first, skill_md("one"));
        add_skill(fs::path("skills") / second, skill_md("two"));
        // Only this pair's two skills exist at this point, because the previous iteration wiped
        // skills/.
        const Json skills = call("get_skills_mcp_state")["skills"];
        ASSERT_EQ(skills.size(), 2u) << first;
        ASSERT_NE(skills[0]["id"], skills[1]["id"]) << first;
        // The listing order is not relied on. The id is taken from whichever entry has the name
        // "two", set through skill_md.
        const std::string two = skills[1]["name"] == "two" ? skills[1]["id"] : skills[0]["id"];

        // Only the second folder may move. The first one, whose name slugs alike, has to stay
        // enabled.
        toggle(two, false);
        EXPECT_TRUE(fs::exists(codex_home_ / "skills" / first / "SKILL.md")) << first;
        EXPECT_TRUE(fs::exists(codex_home_ / "disabled-skills" / second / "SKILL.md")) << first;
        EXPECT_EQ(only_skill(call("get_skills_mcp_state"), two)["enabled"], false) << first;
        toggle(two, true);
        EXPECT_TRUE(fs::exists(codex_home_ / "skills" / second / "SKILL.md")) << first;
        // Clears skills/ so the next pair starts with exactly two skills. Re-enabling has already
        // emptied its disabled-skills entry.
        fs::remove_all(codex_home_ / "skills");
    }
}

// A linked skill folder moves as its link: what it points at never moves.
TEST_F(SkillToggleTest, ALinkedFolderIsSwitchedByMovingTheLink) {
    // The real folder lives outside the Codex home. Only a directory link to it sits in skills/.
    const fs::path kept = home_.root() / "dotfiles/review";
    write_file(kept / "SKILL.md", skill_md("review"));
    fs::create_directories(codex_home_ / "skills");
    fs::create_directory_symlink(kept, codex_home_ / "skills/review");
    toggle("review", false);
    // symlink_status checks for the link itself, so even a dangling link at the old place would
    // count as still present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(codex_home_ / "skills/review")));
    // The link was moved with its target text unchanged, not replaced by a copy of the folder.
    EXPECT_EQ(fs::read_symlink(codex_home_ / "disabled-skills/review"), kept);
    EXPECT_EQ(read_file(kept / "SKILL.md"), skill_md("review"));
    toggle("review", true);
    EXPECT_EQ(fs::read_symlink(codex_home_ / "skills/review"), kept);
}

// Holds a skill with a nested file and a relative link, plus a target inside an existing
// disabled-skills whose final folder does not exist yet.
class MoveDirTest : public SkillsFixture {
protected:
    MoveDirTest() {
        source_ = add_skill("skills/a", skill_md("A"));
        write_file(source_ / "sub/data", "d");
        // A relative link checks that a copy keeps links as links with their original text rather
        // than following them.
        fs::create_symlink("sub/data", source_ / "link");
        target_ = codex_home_ / "disabled-skills/a";
        fs::create_directories(target_.parent_path());
    }
    fs::path source_, target_;
};

TEST_F(MoveDirTest, CopiesWhenTheRenameIsRefused) {
    DirectoryMoveSteps steps = system_directory_move_steps();
    // A cross-device error from rename makes move_dir fall back to copying the tree and then
    // removing the source.
    steps.rename = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::cross_device_link); };
    move_dir(source_, target_, steps);
    EXPECT_FALSE(fs::exists(source_));
    EXPECT_EQ(read_file(target_ / "sub/data"), "d");
    // The copied link still holds "sub/data", not the file it points at.
    EXPECT_EQ(fs::read_symlink(target_ / "link"), "sub/data");
}

TEST_F(MoveDirTest, AFailedRemovalLeavesTheSkillWhereItWas) {
    DirectoryMoveSteps steps = system_directory_move_steps();
    steps.rename = [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::cross_device_link); };
    // The first removal is the one that fails. Any later call uses the real removal, so the partly
    // copied target can be cleaned away.
    bool first = true;
    steps.remove_tree = [&](const fs::path& path) {
        if (!first) return system_directory_move_steps().remove_tree(path);
        first = false;
        // Deleting SKILL.md before failing leaves the source half removed. The test then checks
        // that move_dir restores it from the copy.
        fs::remove(path / "SKILL.md");  // half-way: some files are gone already
        return std::make_error_code(std::errc::device_or_resource_busy);
    };
    // Any message will do. What matters is the state left on disk.
    EXPECT_APP_ERROR(move_dir(source_, target_, steps), ::testing::_);
    EXPECT_EQ(read_file(source_ / "SKILL.md"), skill_md("A"));
    EXPECT_EQ(read_file(source_ / "sub/data"), "d");
    // After the restore the copy is gone, so the skill exists only at its old place.
    EXPECT_FALSE(fs::exists(target_));
}

TEST_F(MoveDirTest, NeverReplacesAnExistingTarget) {
    // Even an empty target folder blocks the move, and nothing is merged into it.
    fs::create_directories(target_);
    EXPECT_APP_ERROR(move_dir(source_, target_), "target skill directory already exists");
    EXPECT_TRUE(fs::exists(source_ / "SKILL.md"));
    EXPECT_TRUE(fs::is_empty(target_));
}

}  // namespace
}  // namespace hl::test
