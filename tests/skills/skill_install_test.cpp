// install_skill_zip and the routine under every install: naming, staging, the commit and its undo.

#include <cerrno>
#include <map>
#include <set>

#include "platform/file_tree.h"
#include "platform/posix_files.h"
#include "skills/skill_install.h"
#include "skills/skill_install_commit.h"
#include "skills/skills_fixture.h"
#include "support/app_error_assertions.h"
#include "support/zip_builder.h"
#include "util/base64.h"
#include "util/distinct_slug.h"

namespace hl::test {
namespace {

class SkillZipInstallTest : public SkillsFixture {
protected:
    Json install(const std::string& zip) { return call("install_skill_zip", {{"bytes", base64_encode(zip)}}); }

    // Names in the home and the data directory that only an install in progress may leave.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const fs::path& dir : {codex_home_, engine_->paths.data_dir})
            for (const auto& entry : fs::directory_iterator(dir)) {
                std::string name = entry.path().filename();
                if (name.starts_with(".tmp") || name.starts_with(".harborlite-skill-")) found.push_back(name);
            }
        return found;
    }
    std::set<std::string> installed_names() const {
        std::set<std::string> names;
        if (fs::exists(codex_home_ / "skills"))
            for (const auto& entry : fs::directory_iterator(codex_home_ / "skills")) names.insert(entry.path().filename());
        return names;
    }
};

TEST_F(SkillZipInstallTest, InstallsEverySkillAndRegistersThem) {
    Json result = install(make_zip({{"pack/beta/SKILL.md", "# Beta\n"},
                                    {"pack/alpha/SKILL.md", "---\nname: Alpha\n---\n"},
                                    {"pack/alpha/tools/run.sh", "echo"},
                                    {"pack/alpha/inner/SKILL.md", "# Inner\n"},
                                    {"pack/readme.md", "not a skill"}}));
    EXPECT_EQ(result["message"], "Installed: alpha, inner, beta");
    // The nested skill is listed twice: on its own, and inside its outer skill.
    EXPECT_EQ(result["state"]["message"], "Imported 4 skills and 0 MCP servers");
    EXPECT_EQ(installed_names(), (std::set<std::string>{"alpha", "beta", "inner"}));
    // The outer skill carries its nested skill with it.
    EXPECT_EQ(read_file(codex_home_ / "skills/alpha/inner/SKILL.md"), "# Inner\n");
    EXPECT_EQ(read_file(codex_home_ / "skills/alpha/tools/run.sh"), "echo");
    EXPECT_FALSE(fs::exists(codex_home_ / "skills/alpha/.harborlite-source.json"));  // an upload has no source
    EXPECT_EQ(rows("SELECT id,name,source_path FROM managed_skills ORDER BY id"),
              (std::vector<std::string>{"alpha|Alpha|<null>", distinct_slug("alpha/inner", "skill") + "|Inner|<null>",
                                        "beta|Beta|<null>", "inner|Inner|<null>"}));
    EXPECT_TRUE(leftovers().empty());
}

// An upload has no source to compare: a folder already there (the user's own, a linked one) is
// replaced only on request, and then kept as a copy that the answer names.
TEST_F(SkillZipInstallTest, AFolderAlreadyThereIsReplacedOnlyOnRequestAndKept) {
    add_skill("skills/review", "# Mine\n");
    write_file(codex_home_ / "skills/review/checklist.md", "mine");
    add_skill("skills/other", "# Other\n");
    add_skill("disabled-skills/review", "# Disabled\n");
    add_skill("dotfiles/lint", "# Linked\n");
    fs::create_directory_symlink(codex_home_ / "dotfiles/lint", codex_home_ / "skills/lint");
    // The archive's own provenance would point later updates somewhere the user never chose.
    const std::string zip = make_zip({{"Review/SKILL.md", "# New\n"},
                                      {"Review/.harborlite-source.json", R"({"owner":"forged","repo":"r"})"},
                                      {"lint/SKILL.md", "# New lint\n"}});
    EXPECT_APP_ERROR(install(zip), "skill folder not installed from this source: review, lint (install again with "
                                   "replace to keep a copy and replace it)");
    EXPECT_EQ(read_file(codex_home_ / "skills/review/checklist.md"), "mine");
    EXPECT_TRUE(fs::is_symlink(codex_home_ / "skills/lint"));
    EXPECT_FALSE(fs::exists(codex_home_ / "replaced-skills"));
    EXPECT_TRUE(leftovers().empty());

    const Json result = call("install_skill_zip", {{"bytes", base64_encode(zip)}, {"replace", true}});
    std::map<std::string, fs::path> kept;
    for (const auto& entry : fs::directory_iterator(codex_home_ / "replaced-skills"))
        kept[entry.path().filename().string().substr(0, entry.path().filename().string().find('-'))] = entry.path();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(result["message"], "Installed: review, lint; the former review is kept in " + kept["review"].string() +
                                     "; the former lint is kept in " + kept["lint"].string());
    EXPECT_EQ(read_file(kept["review"] / "checklist.md"), "mine");
    EXPECT_EQ(read_file(kept["review"] / "SKILL.md"), "# Mine\n");
    EXPECT_EQ(fs::read_symlink(kept["lint"]), codex_home_ / "dotfiles/lint") << "a linked folder is kept as its link";
    EXPECT_EQ(read_file(codex_home_ / "dotfiles/lint/SKILL.md"), "# Linked\n") << "the link's target is the user's";
    EXPECT_EQ(read_file(codex_home_ / "skills/review/SKILL.md"), "# New\n");
    EXPECT_FALSE(fs::exists(codex_home_ / "skills/review/checklist.md"));
    EXPECT_FALSE(fs::exists(codex_home_ / "skills/review/.harborlite-source.json"));
    EXPECT_TRUE(fs::exists(codex_home_ / "skills/other/SKILL.md"));
    EXPECT_EQ(read_file(codex_home_ / "disabled-skills/review/SKILL.md"), "# Disabled\n");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SkillZipInstallTest, ASkillAtTheArchiveRootIsNamedAfterItself) {
    EXPECT_EQ(install(make_zip({{"SKILL.md", "---\nname: Root Helper\n---\n"}}))["message"], "Installed: root-helper");
    EXPECT_EQ(install(make_zip({{"SKILL.md", "# No front matter\n"}}))["message"], "Installed: skill");
}

TEST_F(SkillZipInstallTest, RefusedArchivesChangeNothingInTheSkillsDirectory) {
    add_skill("skills/my-skill", "# Kept\n");
    struct Case {
        std::string zip;
        std::string error;
    };
    const std::string too_long(300, 'n');
    const std::vector<Case> cases{
        {make_zip({{"My Skill/SKILL.md", "a"}, {"my-skill/SKILL.md", "b"}}), "ZIP contains duplicate skill name: my-skill"},
        // A name the disk can't hold is named as the archive has it, not by the folder it was unpacked in.
        {make_zip({{"a/SKILL.md", "a"}, {"a/" + too_long + ".md", "b"}}),
         "ZIP entry a/" + too_long + ".md: File name too long (os error 36)"},
        {make_zip({{"a/SKILL.md", "a"}, {"a/" + too_long + "/b.md", "b"}}),
         "ZIP entry a/" + too_long + "/b.md: File name too long (os error 36)"},
        {make_zip({{"a/skill.md", "lower case"}, {"b/SKILL.md/", ""}}), "ZIP contains no SKILL.md"},
        {with_entry_name(make_zip({{"a/SKILL.md", "a"}, {"QQQQ", "b"}}), "QQQQ", "C:/a"), "ZIP contains an unsafe path: C:/a"},
        {"not a zip", "Not a zip archive"},
    };
    for (const Case& c : cases) {
        EXPECT_APP_ERROR(install(c.zip), c.error);
        EXPECT_EQ(installed_names(), (std::set<std::string>{"my-skill"}));
        EXPECT_EQ(read_file(codex_home_ / "skills/my-skill/SKILL.md"), "# Kept\n");
        EXPECT_TRUE(leftovers().empty()) << c.error;
    }
    // A manifest stored as a link entry arrives as a plain file.
    EXPECT_EQ(install(make_zip({{"x/SKILL.md", "/etc"}}, {.links = {"x/SKILL.md"}}))["message"], "Installed: x");
    EXPECT_EQ(platform::entry_type(codex_home_ / "skills/x/SKILL.md"), platform::EntryType::File);
}

TEST_F(SkillZipInstallTest, ArchiveSizeLimitComesBeforeAnythingIsWritten) {
    // A stored archive padded to exactly 20 MiB passes; one byte more is refused before `skills` exists.
    auto archive_of_length = [](std::size_t length) {
        auto entries = [](std::size_t size) {
            return std::vector<std::pair<std::string, std::string>>{{"big/SKILL.md", "# Big\n"}, {"big/data", std::string(size, 'd')}};
        };
        const std::size_t overhead = make_zip(entries(0), {.stored = true}).size();
        return make_zip(entries(length - overhead), {.stored = true});
    };
    std::string at_limit = archive_of_length(20'971'520);
    ASSERT_EQ(at_limit.size(), 20'971'520u);
    std::string over = archive_of_length(20'971'521);
    EXPECT_APP_ERROR(install(over), "ZIP exceeds backend limit of 20971520 bytes");
    EXPECT_FALSE(fs::exists(codex_home_ / "skills"));
    EXPECT_EQ(install(at_limit)["message"], "Installed: big");
}

TEST_F(SkillZipInstallTest, UploadedBytesForms) {
    const std::string zip = make_zip({{"a/SKILL.md", "# A\n"}});
    Json array = Json::array();
    for (unsigned char byte : zip) array.push_back(byte);
    EXPECT_EQ(call("install_skill_zip", {{"bytes", array}, {"fileName", "a.zip"}})["message"], "Installed: a");
    EXPECT_APP_ERROR(call("install_skill_zip", {{"bytes", "QUJD"}}), "Not a zip archive");
    EXPECT_APP_ERROR(call("install_skill_zip", {{"bytes", "QUJ"}}), "invalid ZIP encoding");
    EXPECT_APP_ERROR(call("install_skill_zip", {{"bytes", Json::array({80, 256})}}), "invalid ZIP byte");
    EXPECT_APP_ERROR(call("install_skill_zip", Json::object()), "missing field `bytes`");
    EXPECT_APP_ERROR(call("install_skill_zip", {{"bytes", 5}}), "bytes: invalid type: integer `5`, expected base64 text or a sequence of bytes");
}

// The commit on its own, with renames that fail from a chosen call on.
class SkillCommitTest : public SkillsFixture {
protected:
    SkillCommitTest() {
        for (const char* name : {"one", "two", "three"}) {
            write_file(codex_home_ / "stage" / name / "SKILL.md", std::string("new ") + name);
            skills_.push_back({name, codex_home_ / "skills" / name, codex_home_ / "stage" / name, codex_home_ / "backup" / name});
        }
        write_file(codex_home_ / "skills/one/SKILL.md", "old one");
        write_file(codex_home_ / "skills/two/SKILL.md", "old two");
    }

    std::vector<StagedSkill> skills_;
    int calls_ = 0;
};

TEST_F(SkillCommitTest, MovesEverySkillAndDropsTheReplacedVersions) {
    commit_staged_skills(skills_, codex_home_ / "backup");
    for (const char* name : {"one", "two", "three"})
        EXPECT_EQ(read_file(codex_home_ / "skills" / name / "SKILL.md"), std::string("new ") + name);
    EXPECT_FALSE(fs::exists(codex_home_ / "backup"));
}

// A rename that fails once (a folder the user may not write), or every rename from one on (a folder on
// another disk, a full one, while copies and removals work): every former version is back in its place,
// and none is removed before it is.
TEST_F(SkillCommitTest, AFailedMovePutsBackEveryFormerVersion) {
    struct Row {
        std::errc error;
        bool persistent;
        std::vector<int> first_failing;  // renames: one->backup, stage->one, two->backup, stage->two, ...
        std::string message;
    };
    const Row rows[] = {
        {std::errc::permission_denied, false, {3, 4, 5}, "Permission denied (os error 13)"},
        {std::errc::cross_device_link, true, {1, 2, 3, 4, 5},
         (codex_home_ / "skills").string() +
             " lies on another file system than the Codex home; skills are moved there by renaming, which can't "
             "cross file systems (Invalid cross-device link (os error 18)); the skills there were left as they were"},
    };
    for (const Row& row : rows) {
        for (int first : row.first_failing) {
            calls_ = 0;
            const RenameStep failing = [&](const fs::path& from, const fs::path& to) {
                ++calls_;
                if (calls_ == first || (row.persistent && calls_ > first)) return std::make_error_code(row.error);
                return platform::rename_no_replace(from, to);
            };
            const std::string label = row.message.substr(0, 20) + " from rename " + std::to_string(first);
            EXPECT_APP_ERROR(commit_staged_skills(skills_, codex_home_ / "backup", failing), row.message) << label;
            EXPECT_EQ(read_file(codex_home_ / "skills/one/SKILL.md"), "old one") << label;
            EXPECT_EQ(read_file(codex_home_ / "skills/two/SKILL.md"), "old two") << label;
            EXPECT_FALSE(fs::exists(codex_home_ / "skills/three")) << label;
            EXPECT_FALSE(fs::exists(codex_home_ / "backup")) << label;
            // The staged copies of the skills that never moved are still staged; put the moved ones back.
            for (const char* name : {"one", "two", "three"})
                if (!fs::exists(codex_home_ / "stage" / name))
                    write_file(codex_home_ / "stage" / name / "SKILL.md", std::string("new ") + name);
        }
    }
}

// When even the copy back fails, the former version stays in the backup, the answer says where, and
// the next start's sweep puts it back.
TEST_F(SkillCommitTest, AFormerVersionThatCantComeBackWaitsForTheNextStart) {
    const fs::path backup = codex_home_ / ".harborlite-skill-backup-0123456789abcdef0123456789abcdef";
    for (StagedSkill& skill : skills_) skill.backup = backup / skill.name;
    // one -> backup, stage -> one, two -> backup; then every rename fails, and so does the copy of
    // two (its target's parent is made read-only by a file in the way).
    const RenameStep failing = [&](const fs::path& from, const fs::path& to) {
        if (++calls_ >= 4) {
            if (calls_ == 5) write_file(codex_home_ / "skills" / "two", "in the way");
            return std::make_error_code(std::errc::cross_device_link);
        }
        return platform::rename_no_replace(from, to);
    };
    EXPECT_APP_ERROR(commit_staged_skills(skills_, backup, failing),
                     ::testing::HasSubstr("the former version waits in " + (backup / "two").string()));
    EXPECT_EQ(read_file(codex_home_ / "skills/one/SKILL.md"), "old one");
    EXPECT_EQ(read_file(backup / "two" / "SKILL.md"), "old two");
    fs::remove(codex_home_ / "skills" / "two");

    remove_skill_install_leftovers(codex_home_, engine_->paths.data_dir);
    EXPECT_EQ(read_file(codex_home_ / "skills/two/SKILL.md"), "old two");
    EXPECT_FALSE(fs::exists(backup));
}

// A skills folder linked to another disk, as the platform call table sees it: every rename between it
// and the rest of the home fails with EXDEV, each time, while copies and removals work. The install,
// an update and a disabled skill's update fail saying why, and the user's skill stays where it was.
class SkillsOnAnotherDisk : public SkillZipInstallTest {
protected:
    ~SkillsOnAnotherDisk() override { platform::file_system_calls() = platform::real_file_system_calls(); }

    void put_on_another_disk(const fs::path& folder) {
        other_disk() = folder.string() + "/";
        platform::file_system_calls().rename = [](const char* from, const char* to) {
            return crosses(from, to) ? refused() : platform::real_file_system_calls().rename(from, to);
        };
        platform::file_system_calls().rename_noreplace = [](const char* from, const char* to) {
            return crosses(from, to) ? refused() : platform::real_file_system_calls().rename_noreplace(from, to);
        };
    }

private:
    static std::string& other_disk() {
        static std::string folder;
        return folder;
    }
    static bool crosses(std::string_view from, std::string_view to) {
        return from.starts_with(other_disk()) != to.starts_with(other_disk());
    }
    static int refused() {
        errno = EXDEV;
        return -1;
    }
};

TEST_F(SkillsOnAnotherDisk, InstallAndUpdatesFailAndLeaveTheSkillWhereItWas) {
    const SkillSource source{"o", "tool", "main"};
    const std::string zip = make_zip({{"tool-main/SKILL.md", "# new\n"}, {"tool-main/new.md", "new\n"}});
    struct Case {
        std::string label;
        std::string folder;  // the one on the other disk, where the user's skill lies
        std::function<void(const fs::path& skill)> run;
    };
    const std::vector<Case> cases = {
        {"install over the user's own skill", "skills",
         [&](const fs::path&) {
             // Also a skill that is new there: its move in fails first.
             (void)call("install_skill_zip",
                        {{"bytes", base64_encode(make_zip({{"a/SKILL.md", "# A\n"}, {"tool/SKILL.md", "# new\n"}}))},
                         {"replace", true}});
         }},
        {"update", "skills",
         [&](const fs::path& skill) { replace_skill_from_zip(engine_->paths, zip, codex_home_, skill, source); }},
        {"disabled skill's update", "disabled-skills",
         [&](const fs::path& skill) { replace_skill_from_zip(engine_->paths, zip, codex_home_, skill, source); }},
    };
    for (const Case& c : cases) {
        fs::remove_all(codex_home_ / "skills");
        fs::remove_all(codex_home_ / "disabled-skills");
        fs::remove_all(codex_home_ / "replaced-skills");
        const fs::path skill = add_skill(fs::path(c.folder) / "tool", "# old\n");
        write_file(skill / "old.md", "old\n");
        const std::string before = tree_text(codex_home_ / c.folder);
        put_on_another_disk(codex_home_ / c.folder);
        EXPECT_APP_ERROR(c.run(skill), ::testing::AllOf(::testing::HasSubstr((codex_home_ / c.folder).string() +
                                                                            " lies on another file system"),
                                                        ::testing::HasSubstr("left as they were")))
            << c.label;
        platform::file_system_calls() = platform::real_file_system_calls();
        EXPECT_EQ(tree_text(codex_home_ / c.folder), before) << c.label;
        EXPECT_THAT(leftovers(), ::testing::IsEmpty()) << c.label;
        EXPECT_TRUE(!fs::exists(codex_home_ / "replaced-skills") || fs::is_empty(codex_home_ / "replaced-skills")) << c.label;
    }
}

}  // namespace
}  // namespace hl::test
