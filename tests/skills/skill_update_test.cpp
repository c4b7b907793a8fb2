// update_codex_skill and check_skill_updates against the loopback GitHub.

#include "platform/file_tree.h"
#include "skills/github_fixture.h"
#include "skills/skill_scan.h"
#include "util/json_text.h"

namespace hl::test {
namespace {

// Adds helpers on top of the GitHub fixture, which serves repository archives through serve_zip
// and serve_archive and records requests in requested().
class SkillUpdateTest : public GithubSkillFixture {
protected:
    // A skill as the GitHub install leaves it: skills/{name} with its provenance file.
    void add_github_skill(const std::string& name, const std::string& manifest, const Json& source) {
        // The install layout: the skill folder under skills/ plus the provenance JSON file that
        // update and check read.
        add_skill("skills/" + name, manifest);
        write_file(codex_home_ / "skills" / name / ".harborlite-source.json", source.dump());
    }
    // Builds the provenance object. The owner is always "o", which matches the owner the tests
    // serve their archives under.
    static Json source(const std::string& repo, const std::string& branch = "main") {
        return {{"branch", branch}, {"owner", "o"}, {"repo", repo}};
    }
    // Throws when the id is missing, so a skill that is not listed fails the test with its id
    // instead of comparing a null.
    static const Json& skill(const Json& state, const std::string& id) {
        for (const Json& entry : state["skills"])
            if (entry["id"] == id) return entry;
        throw std::runtime_error("no skill " + id);
    }
};

TEST_F(SkillUpdateTest, InstallsTheArchiveAgainKeepingTheSourcesOtherKeys) {
    Json stored = source("tool");
    // An extra key that update must carry over unchanged into the rewritten provenance file.
    stored["note"] = "kept";
    add_github_skill("tool", "# Tool v1\n", stored);
    // A file that only v1 has. Its absence afterwards shows the folder is replaced, not overlaid.
    write_file(codex_home_ / "skills/tool/old.txt", "v1 only");
    // The archive's top folder is repo-branch ("tool-main"). Its SKILL.md becomes the new skill
    // content.
    serve_zip("o", "tool", "main", {{"tool-main/SKILL.md", "# Tool v2\n"}});

    Json result = call("update_codex_skill", {{"id", "tool"}});
    // The message names the skill as it was before the update, while the returned state already
    // shows the new name.
    EXPECT_EQ(result["message"], "Updated Tool v1");
    EXPECT_EQ(read_file(codex_home_ / "skills/tool/SKILL.md"), "# Tool v2\n");
    EXPECT_FALSE(fs::exists(codex_home_ / "skills/tool/old.txt"));
    // The whole stored object, "note" included, is written back as it was.
    EXPECT_EQ(parse_json_text(read_file(codex_home_ / "skills/tool/.harborlite-source.json")), stored);
    EXPECT_EQ(skill(result["state"], "tool")["name"], "Tool v2");
}

TEST_F(SkillUpdateTest, AFailedUpdateLeavesTheSkillAsItWas) {
    add_github_skill("tool", "# Tool\n", source("tool"));
    write_file(codex_home_ / "skills/tool/data/notes.txt", "notes");
    // A link and a read-only file: a restore that rewrote the folder would be likely to lose both,
    // so both are checked afterwards.
    fs::create_symlink("data/notes.txt", codex_home_ / "skills/tool/link");
    fs::permissions(codex_home_ / "skills/tool/data/notes.txt", fs::perms::owner_read);
    const std::string before = skill_content_hash(codex_home_ / "skills/tool");

    serve_zip("o", "tool", "main", {{"tool-main/readme.md", "the skill was removed"}});
    EXPECT_APP_ERROR(call("update_codex_skill", {{"id", "tool"}}), "ZIP contains no SKILL.md");
    // Passing the same Codex home explicitly as configDir takes the same path and fails the same
    // way.
    EXPECT_APP_ERROR(call("update_codex_skill", {{"id", "tool"}, {"configDir", codex_home_.string()}}), "ZIP contains no SKILL.md");
    // A 404 on the archive is reported in the message with its status text.
    serve_archive("o", "tool", "main", {.status = 404});
    EXPECT_APP_ERROR(call("update_codex_skill", {{"id", "tool"}}), "GitHub returned HTTP 404 Not Found");

    // After three failed updates the content hash, the link text and the file permissions all
    // match what they were before.
    EXPECT_EQ(skill_content_hash(codex_home_ / "skills/tool"), before);
    EXPECT_EQ(fs::read_symlink(codex_home_ / "skills/tool/link"), "data/notes.txt");
    EXPECT_EQ(fs::status(codex_home_ / "skills/tool/data/notes.txt").permissions() & fs::perms::all, fs::perms::owner_read);
    // No temporary ".tmp" entry is left in the data directory after the failures.
    for (const auto& entry : fs::directory_iterator(engine_->paths.data_dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
}

TEST_F(SkillUpdateTest, ADisabledSkillIsUpdatedInPlaceAndStaysDisabled) {
    add_github_skill("tool", skill_md("Tool v1"), source("tool"));
    // Switching the skill off moves it into disabled-skills, where the update has to find it.
    call("toggle_codex_skill", {{"id", "tool"}, {"enabled", false}});
    serve_zip("o", "tool", "main", {{"tool-main/SKILL.md", "# Tool v2\n"}});

    const Json state = call("update_codex_skill", {{"id", "tool"}})["state"];
    // The new SKILL.md is written into disabled-skills/tool, and nothing is put back under
    // skills/.
    EXPECT_EQ(read_file(codex_home_ / "disabled-skills/tool/SKILL.md"), "# Tool v2\n");
    EXPECT_FALSE(fs::exists(codex_home_ / "skills/tool"));
    std::size_t entries = 0;
    // Adding each comparison counts the entries with that id. Exactly one shows that the update
    // did not create a second, enabled copy.
    for (const Json& entry : state["skills"]) entries += entry["id"] == "tool";
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(skill(state, "tool")["enabled"], false);
}

// The way a user came to one folder name in both roots: install, switch off, install again. The second
// install updates the copy that is off, in place, and says so.
TEST_F(SkillUpdateTest, InstallingAgainWhatIsSwitchedOffUpdatesThatCopy) {
    serve_zip("o", "review", "main", {{"review-main/SKILL.md", skill_md("Review v1")}});
    // The first install from o/review puts the skill under skills/review.
    call("install_skill_github", {{"repository", "o/review"}});
    call("toggle_codex_skill", {{"id", "review"}, {"enabled", false}});
    serve_zip("o", "review", "main", {{"review-main/SKILL.md", skill_md("Review v2")}});
    // Installing again while the skill is off updates disabled-skills/review and says so in the
    // message, instead of creating skills/review.
    const Json result = call("install_skill_github", {{"repository", "o/review"}});
    EXPECT_EQ(result["message"], "Installed from GitHub: review; review is switched off: its folder in disabled-skills "
                                 "was updated in place");
    EXPECT_FALSE(fs::exists(codex_home_ / "skills/review"));
    EXPECT_EQ(read_file(codex_home_ / "disabled-skills/review/SKILL.md"), skill_md("Review v2"));
    ASSERT_EQ(result["state"]["skills"].size(), 1u);
    EXPECT_EQ(skill(result["state"], "review")["enabled"], false);

    // A folder there from elsewhere is asked about, named with its root.
    serve_zip("other", "review", "main", {{"review-main/SKILL.md", skill_md("Other")}});
    // A different owner's archive does not match the stored provenance. The refusal names the
    // folder together with its root.
    EXPECT_APP_ERROR(call("install_skill_github", {{"repository", "other/review"}}),
                     ::testing::StartsWith("skill folder not installed from this source: disabled-skills/review ("));
    EXPECT_EQ(read_file(codex_home_ / "disabled-skills/review/SKILL.md"), skill_md("Review v2"));
}

// Two folders of one name, one in each root, are two skills: each has an id of its own, an update acts
// on exactly the folder clicked, and neither is switched onto the other.
TEST_F(SkillUpdateTest, AFolderNameInBothRootsIsTwoSkills) {
    // The same folder name in both roots, both with the same provenance, so each root holds its
    // own installed copy.
    add_github_skill("review", skill_md("On v1"), source("review"));
    add_skill("disabled-skills/review", skill_md("Off v1"));
    write_file(codex_home_ / "disabled-skills/review/.harborlite-source.json", source("review").dump());
    // The disabled copy gets its id from the folder name plus kDisabledTwinSuffix, so the two ids
    // differ.
    const std::string twin = "review" + std::string(kDisabledTwinSuffix);
    const Json listed = call("get_skills_mcp_state");
    ASSERT_EQ(listed["skills"].size(), 2u);
    EXPECT_EQ(skill(listed, "review")["directory"], (codex_home_ / "skills/review").string());
    EXPECT_EQ(skill(listed, twin)["directory"], (codex_home_ / "disabled-skills/review").string());

    serve_zip("o", "review", "main", {{"review-main/SKILL.md", skill_md("v2")}});
    // Updating "review" touches only the enabled folder. The disabled twin keeps v1.
    EXPECT_EQ(call("update_codex_skill", {{"id", "review"}})["message"], "Updated On v1");
    EXPECT_EQ(read_file(codex_home_ / "skills/review/SKILL.md"), skill_md("v2"));
    EXPECT_EQ(read_file(codex_home_ / "disabled-skills/review/SKILL.md"), skill_md("Off v1"));
    // Only the twin still differs from the served archive, so only it shows an update.
    const Json checked = call("check_skill_updates");
    EXPECT_EQ(skill(checked, "review")["updateAvailable"], false);
    EXPECT_EQ(skill(checked, twin)["updateAvailable"], true);
    EXPECT_EQ(call("update_codex_skill", {{"id", twin}})["message"], "Updated Off v1");
    EXPECT_EQ(read_file(codex_home_ / "disabled-skills/review/SKILL.md"), skill_md("v2"));

    const std::string on = (codex_home_ / "skills/review").string();
    const std::string off = (codex_home_ / "disabled-skills/review").string();
    // Each toggle would move a folder onto its namesake, so both directions are refused with both
    // paths named, and both folders stay.
    EXPECT_APP_ERROR(call("toggle_codex_skill", {{"id", "review"}, {"enabled", false}}),
                     on + " can't be switched off: " + off +
                         " already holds a folder of that name; remove or rename one of the two first");
    EXPECT_APP_ERROR(call("toggle_codex_skill", {{"id", twin}, {"enabled", true}}),
                     off + " can't be switched on: " + on +
                         " already holds a folder of that name; remove or rename one of the two first");
    EXPECT_TRUE(fs::exists(codex_home_ / "skills/review/SKILL.md"));
    EXPECT_TRUE(fs::exists(codex_home_ / "disabled-skills/review/SKILL.md"));

    // Alone again, the folder that is off has the folder's own id and switches on.
    fs::remove_all(codex_home_ / "skills/review");
    call("toggle_codex_skill", {{"id", "review"}, {"enabled", true}});
    EXPECT_TRUE(fs::exists(codex_home_ / "skills/review/SKILL.md"));
}

// An update never puts a folder in place of a link: it says why and changes nothing; an install asks.
TEST_F(SkillUpdateTest, ALinkedSkillKeepsItsLink) {
    const fs::path kept = root_ / "my-skills" / "review";
    write_file(kept / "SKILL.md", skill_md("Mine"));
    write_file(kept / ".harborlite-source.json", source("review").dump());
    fs::create_directories(codex_home_ / "skills");
    // skills/review is a link to a folder that carries provenance, so update and install both find
    // a matching source.
    fs::create_directory_symlink(kept, codex_home_ / "skills/review");
    serve_zip("o", "review", "main", {{"review-main/SKILL.md", skill_md("v2")}});

    // The update refuses to replace the link, names the link and its target, and leaves everything
    // as it was.
    EXPECT_APP_ERROR(call("update_codex_skill", {{"id", "review"}}),
                     (codex_home_ / "skills/review").string() + " is a link to " + kept.string() +
                         "; an update would replace the link with a folder, so the skill was left as it was: update "
                         "the folder it points at yourself");
    // The install is refused too. Its message names the folder without a root prefix, unlike the
    // disabled-skills case.
    EXPECT_APP_ERROR(call("install_skill_github", {{"repository", "o/review"}}),
                     ::testing::StartsWith("skill folder not installed from this source: review ("));
    EXPECT_TRUE(fs::is_symlink(codex_home_ / "skills/review"));
    EXPECT_EQ(read_file(kept / "SKILL.md"), skill_md("Mine"));
}

TEST_F(SkillUpdateTest, ARepositoryWhoseLayoutChangedUpdatesNothing) {
    add_github_skill("tool", "# Tool v1\n", source("tool"));
    const std::string before = skill_content_hash(codex_home_ / "skills/tool");
    // The archive now holds two skills in subfolders and none at its top, so nothing in it matches
    // "tool".
    serve_zip("o", "tool", "main", {{"tool-main/alpha/SKILL.md", "# A\n"}, {"tool-main/beta/SKILL.md", "# B\n"}});

    EXPECT_APP_ERROR(call("update_codex_skill", {{"id", "tool"}}),
                     "the repository no longer holds a skill installed as tool; the skill was left as it was");
    EXPECT_EQ(skill_content_hash(codex_home_ / "skills/tool"), before);
    std::vector<std::string> names;
    // Besides the unchanged hash, no alpha or beta folder was added next to tool.
    for (const auto& entry : fs::directory_iterator(codex_home_ / "skills")) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"tool"});
}

TEST_F(SkillUpdateTest, OnlySkillsWithASourceObjectCanBeUpdated) {
    add_skill("skills/plain", "# Plain\n");
    // The provenance here is a JSON string rather than an object.
    add_github_skill("odd", "# Odd\n", "o/odd");  // a source that is no object
    // No source, a source that is not an object, an unknown id and an empty id all give the same
    // error.
    for (const char* id : {"plain", "odd", "unknown", ""})
        EXPECT_APP_ERROR(call("update_codex_skill", {{"id", id}}), "managed GitHub skill not found") << id;
    // Every one is refused before any download is requested.
    EXPECT_TRUE(requested().empty());
}

TEST_F(SkillUpdateTest, CheckComparesEachSkillWithItsArchive) {
    // "same" matches its archive; "changed" differs; "pack" holds two skills compared one by one;
    // "gone" fails to download; "plain" has no source and is left alone.
    const std::vector<std::pair<std::string, std::string>> same_files{{"same-main/SKILL.md", "# Same\n"}};
    serve_zip("o", "same", "main", same_files);
    serve_zip("o", "changed", "main", {{"changed-main/SKILL.md", "# Changed v2\n"}});
    // Archive entries are listed in an order different from the skill names. Each installed skill
    // is compared with its own folder: a differs, b matches.
    serve_zip("o", "pack", "main", {{"pack-main/b/SKILL.md", "# B\n"}, {"pack-main/a/SKILL.md", "# A v2\n"}});
    add_github_skill("same", "# Same\n", source("same"));
    add_github_skill("changed", "# Changed v1\n", source("changed"));
    add_github_skill("a", "# A v1\n", source("pack"));
    add_github_skill("b", "# B\n", source("pack"));
    add_github_skill("gone", "# Gone\n", source("gone"));
    // A branch containing "../" is rejected before any request is made and shows up in errors.
    add_github_skill("evil", "# Evil\n", source("evil", "../../elsewhere"));
    add_skill("skills/plain", "# Plain\n");

    Json state = call("check_skill_updates");
    EXPECT_EQ(skill(state, "same")["updateAvailable"], false);
    // When nothing changed, remoteHash equals the local contentHash.
    EXPECT_EQ(skill(state, "same")["remoteHash"], skill(state, "same")["contentHash"]);
    EXPECT_EQ(skill(state, "changed")["updateAvailable"], true);
    EXPECT_EQ(skill(state, "a")["updateAvailable"], true);
    EXPECT_EQ(skill(state, "b")["updateAvailable"], false);
    // A failed download leaves out remoteHash and reports no update.
    EXPECT_FALSE(skill(state, "gone").contains("remoteHash"));
    EXPECT_EQ(skill(state, "gone")["updateAvailable"], false);
    EXPECT_FALSE(skill(state, "plain").contains("remoteHash"));
    // Each error is prefixed with the skill's name.
    EXPECT_EQ(state["errors"], (Json{"Evil: GitHub branch contains unsupported characters",
                                     "Gone: GitHub returned HTTP 404 Not Found"}));
    // One download per skill with a source; the hostile branch never became a request.
    EXPECT_EQ(requested().size(), 9u);
    // A check stores nothing in managed_skills and leaves no temporary files in the data
    // directory.
    EXPECT_TRUE(rows("SELECT id FROM managed_skills").empty());
    for (const auto& entry : fs::directory_iterator(engine_->paths.data_dir))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
}

TEST_F(SkillUpdateTest, CheckWithoutGithubSkillsDownloadsNothing) {
    add_skill("skills/plain", "# Plain\n");
    Json state = call("check_skill_updates");
    // With no skill carrying a source, the check returns an empty errors array and still lists the
    // plain skill.
    EXPECT_EQ(state["errors"], Json::array());
    EXPECT_EQ(state["skills"].size(), 1u);
    EXPECT_TRUE(requested().empty());
}

}  // namespace
}  // namespace hl::test
