// Files as users keep them: linked in from a dotfiles folder, made read-only, replaced by a FIFO or a
// device, created under any umask, next to other local users.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/posix_files.h"
#include "storage/app_paths.h"
#include "storage/key_protection.h"
#include "support/codex_home_fixture.h"
#include "support/file_modes.h"
#include "support/zip_builder.h"
#include "util/base64.h"
#include "backups/create_backup.h"
#include "lib/operation_table.h"

namespace hl::test {
namespace {

// Lists the names ending in .tmp directly in one folder, not in its subfolders; the tests use it
// to show that a write left no temporary behind.
std::vector<std::string> temporary_files(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().ends_with(".tmp")) found.push_back(entry.path().filename());
    return found;
}

// A link may reach its target by an absolute path, relative to the link's folder, through a second
// link, or to a file not made yet. In each case the write must leave the link's text as it was and
// put the new content at the final target.
TEST(AtomicWriteThroughLinks, TheLinkStaysAndItsTargetIsReplacedInItsOwnFolder) {
    TempDir dir;
    const fs::path dotfiles = dir / "dotfiles";
    const fs::path home = dir / "home";
    fs::create_directories(dotfiles / "deeper");
    fs::create_directories(home);
    struct Case {
        const char* what;
        std::function<void(const fs::path& link)> make;
        fs::path target;
    };
    const Case cases[] = {
        {"absolute", [&](const fs::path& link) { fs::create_symlink(dotfiles / "a.toml", link); }, dotfiles / "a.toml"},
        {"relative", [&](const fs::path& link) { fs::create_symlink("../dotfiles/b.toml", link); }, dotfiles / "b.toml"},
        {"chain",
         [&](const fs::path& link) {
             // The hop's own text is relative to the dotfiles folder, so the chain ends at
             // dotfiles/deeper/c.toml.
             fs::create_symlink("deeper/c.toml", dotfiles / "hop.toml");
             fs::create_symlink(dotfiles / "hop.toml", link);
         },
         dotfiles / "deeper" / "c.toml"},
        {"dangling", [&](const fs::path& link) { fs::create_symlink(dotfiles / "new.toml", link); }, dotfiles / "new.toml"},
    };
    for (const Case& c : cases) {
        const fs::path link = home / (std::string(c.what) + ".toml");
        c.make(link);
        // The dangling case leaves its target missing, so the write itself must create it.
        if (std::string_view(c.what) != "dangling") write_file(c.target, "old");
        // Read before the write, so the check afterwards shows the link was not replaced by a new
        // one.
        const fs::path link_text = fs::read_symlink(link);
        write_file_atomic(link, "new");
        EXPECT_TRUE(fs::is_symlink(link)) << c.what;
        EXPECT_EQ(fs::read_symlink(link), link_text) << c.what;
        EXPECT_EQ(read_file(c.target), "new") << c.what;
        // The temporary is made beside the target, so both the target's folder and the home are
        // checked for leftovers.
        EXPECT_TRUE(temporary_files(c.target.parent_path()).empty()) << c.what;
        EXPECT_TRUE(temporary_files(home).empty()) << c.what;
    }
    // Two links that point at each other never resolve; the write must fail with the system's
    // too-many-link-levels error rather than follow them.
    fs::create_symlink("loop-b", home / "loop-a");
    fs::create_symlink("loop-a", home / "loop-b");
    EXPECT_APP_ERROR(write_file_atomic(home / "loop-a", "x"), ::testing::HasSubstr("(os error 40)"));
}

// Through a link only a regular file is replaced, or a missing one made in a folder that exists.
TEST(AtomicWriteThroughLinks, AnythingElseAtTheFarEndIsRefusedNamingTheLink) {
    TempDir dir;
    const fs::path link = dir / "config.toml";
    struct Case {
        const char* what;
        fs::path target;
        std::function<void()> make;
        const char* why;
    };
    const Case cases[] = {
        {"fifo", dir / "fifo", [&] { ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0); }, "is not a regular file"},
        {"directory", dir / "folder", [&] { fs::create_directories(dir / "folder"); }, "is not a regular file"},
        {"missing folder", dir / "missing" / "config.toml", [] {}, "is in a folder that does not exist"},
    };
    // The same link name serves every case, so it is removed first; fs::remove of a missing path
    // returns false without throwing.
    for (const Case& c : cases) {
        fs::remove(link);
        c.make();
        fs::create_symlink(c.target, link);
        EXPECT_APP_ERROR(write_file_atomic(link, "x"), "refusing to write through the link " + link.string() + ": " +
                                                           c.target.string() + " " + c.why)
            << c.what;
        EXPECT_TRUE(fs::is_symlink(link)) << c.what;
    }
    // The refused writes left the FIFO in place and made no folder for the missing-folder case.
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A kill leaves the temporary of a write through a link beside the target; the sweep looks there too.
TEST(AtomicWriteThroughLinks, TheSweepFindsTemporariesBesideTheTarget) {
    // A temporary named after auth.json is left both in the home and beside the link's target.
    // Sweeping the home by that name must remove both, while other.tmp, which does not carry the
    // name, stays.
    TempDir dir;
    fs::create_directories(dir / "dotfiles");
    fs::create_directories(dir / "home");
    write_file(dir / "dotfiles" / "auth.json", "{}");
    fs::create_symlink(dir / "dotfiles" / "auth.json", dir / "home" / "auth.json");
    const std::string left = ".auth.json.0123abcd-0123-4567-89ab-0123456789ab.tmp";
    write_file(dir / "dotfiles" / left, "sk-clear");
    write_file(dir / "home" / left, "sk-clear");
    write_file(dir / "dotfiles" / "other.tmp", "not ours");
    remove_stale_temporary_files(dir / "home", "auth.json");
    EXPECT_EQ(temporary_files(dir / "dotfiles"), std::vector<std::string>{"other.tmp"});
    EXPECT_TRUE(temporary_files(dir / "home").empty());
}

class UserFileHabits : public CodexHomeTest {
protected:
    // The provider that the switch tests apply; its key is what auth.json is expected to hold
    // afterwards.
    const Json kProvider = {{"id", "work"}, {"providerName", "Work"}, {"baseUrl", "https://work.test"}, {"apiKey", "sk-work"}};
    fs::path dotfiles() const { return root_ / "dotfiles"; }
};

// config.toml is linked by an absolute path and auth.json by a relative one. After the switch both
// stay links, the new content lands in the dotfiles folder, and auth.json is made 0600 although it
// was 0644.
TEST_F(UserFileHabits, SwitchAndRestoreWriteThroughLinkedFiles) {
    write_file(dotfiles() / "config.toml", "model = \"mine\"\n");
    write_file(dotfiles() / "auth.json", "{\"OPENAI_API_KEY\": \"sk-mine\"}");
    fs::permissions(dotfiles() / "auth.json", static_cast<fs::perms>(0644));
    fs::create_symlink(dotfiles() / "config.toml", config_path());
    fs::create_symlink("../dotfiles/auth.json", auth_path());

    call("switch_provider", {{"input", kProvider}});
    EXPECT_TRUE(fs::is_symlink(config_path()));
    EXPECT_TRUE(fs::is_symlink(auth_path()));
    EXPECT_THAT(read_file(dotfiles() / "config.toml"), ::testing::HasSubstr("model = \"gpt-5.5\""));
    EXPECT_EQ(read_file(dotfiles() / "auth.json"), "{\n  \"OPENAI_API_KEY\": \"sk-work\"\n}\n");
    EXPECT_EQ(mode_of(dotfiles() / "auth.json"), 0600);

    // The switch's snapshot kept the content, and restoring it writes through the links again.
    const Json backups = call("list_backups");
    // The switch made exactly one snapshot, and restoring it must go through the links again.
    ASSERT_EQ(backups.size(), 1u);
    call("restore_backup", {{"backupId", backups[0]["id"]}});
    EXPECT_TRUE(fs::is_symlink(config_path()));
    EXPECT_TRUE(fs::is_symlink(auth_path()));
    EXPECT_EQ(read_file(dotfiles() / "config.toml"), "model = \"mine\"\n");
    EXPECT_EQ(read_file(dotfiles() / "auth.json"), "{\"OPENAI_API_KEY\": \"sk-mine\"}");
    EXPECT_EQ(mode_of(dotfiles() / "auth.json"), 0600);
}

// Each of the pair is made read-only in turn. Saving and switching must both fail with the
// permission text naming that file, while neither file's content nor the read-only mode changes
// and no temporary is left in the home.
TEST_F(UserFileHabits, AReadOnlyFileIsRefusedNamingItWithThePermissionTextAndNothingChanges) {
    const std::string config = "model = \"mine\"\n";
    const std::string auth = "{\"OPENAI_API_KEY\": \"sk-mine\"}";
    for (const fs::path& read_only : {config_path(), auth_path()}) {
        write_file(config_path(), config);
        write_file(auth_path(), auth);
        // Modes are reset each round because the round before made one file read-only and then
        // gave it 0644.
        fs::permissions(config_path(), static_cast<fs::perms>(0644));
        fs::permissions(auth_path(), static_cast<fs::perms>(0600));
        fs::permissions(read_only, static_cast<fs::perms>(0444));
        EXPECT_APP_ERROR(call("save_provider_toml_config", {{"configText", "model = \"typed\"\n"}, {"apiKey", "sk-typed"}}),
                         read_only.string() + ": Permission denied (os error 13)")
            << read_only;
        EXPECT_APP_ERROR(call("switch_provider", {{"input", kProvider}}), read_only.string() + ": Permission denied (os error 13)")
            << read_only;
        EXPECT_EQ(read_file(config_path()), config) << read_only;
        EXPECT_EQ(read_file(auth_path()), auth) << read_only;
        EXPECT_EQ(mode_of(read_only), 0444) << read_only;
        EXPECT_TRUE(temporary_files(codex_home_).empty()) << read_only;
        // Made writable again so the next round's write_file of this file succeeds.
        fs::permissions(read_only, static_cast<fs::perms>(0644));
    }
}

TEST_F(UserFileHabits, AuthJsonIsPrivateAfterEveryWriteWhateverItsModeAndTheUmask) {
    // Two umasks times four starting states, where -1 means no auth.json at all; after a switch
    // and after a save the file must be 0600 in all eight.
    for (mode_t mask : {mode_t{000}, mode_t{077}}) {
        ScopedUmask umask(mask);
        for (int before : {-1, 0644, 0666, 0600}) {
            // Removes the previous round's file, so the -1 case really starts without one.
            fs::remove(auth_path());
            if (before >= 0) {
                write_file(auth_path(), "{}");
                fs::permissions(auth_path(), static_cast<fs::perms>(before));
            }
            call("switch_provider", {{"input", kProvider}});
            EXPECT_EQ(mode_of(auth_path()), 0600) << mask << " " << before;
            call("save_provider_toml_config", {{"configText", "model = \"m\"\n"}, {"apiKey", "sk-raw"}});
            EXPECT_EQ(mode_of(auth_path()), 0600) << mask << " " << before;
        }
    }
    // config.toml keeps the mode the user gave it.
    fs::permissions(config_path(), static_cast<fs::perms>(0640));
    call("switch_provider", {{"input", kProvider}});
    EXPECT_EQ(mode_of(config_path()), 0640);
}

// A FIFO, a link to one, and a directory stand at the config path. Reading the state gives empty
// text, while a preview or a switch fails with a refusal naming the path and the reason.
TEST_F(UserFileHabits, SpecialFilesAreNeverReadAsText) {
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string reason;
    };
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(config_path().c_str(), 0600), 0); }, "it is not a regular file"},
        {"link to a node", [&] {
             fs::remove(root_ / "node");
             ASSERT_EQ(::mkfifo((root_ / "node").c_str(), 0600), 0);
             fs::create_symlink(root_ / "node", config_path());
         }, "it is not a regular file"},
        {"directory", [&] { fs::create_directories(config_path()); }, "it is a directory"},
    };
    for (const Case& c : cases) {
        // remove_all because the directory case leaves a folder at the config path.
        fs::remove_all(config_path());
        c.make();
        const std::string refusal = "cannot read " + config_path().string() + ": " + c.reason;
        EXPECT_EQ(call("get_codex_state")["configText"], "") << c.what;
        // Only the provider saved by the case before is listed.
        EXPECT_EQ(call("list_saved_providers").size(), &c == cases ? 0u : 1u) << c.what;
        EXPECT_APP_ERROR(call("preview_provider_switch", {{"input", kProvider}}), refusal) << c.what;
        EXPECT_APP_ERROR(call("switch_provider", {{"input", kProvider}}), refusal) << c.what;
        // The failure is an ordinary error: the operation lock is not poisoned (the save edits the row
        // the case before saved).
        Json edit = kProvider;
        // editedId makes the save edit the existing row, so the returned id stays work.
        edit["editedId"] = "work";
        EXPECT_EQ(call("save_provider", {{"provider", edit}})["id"], "work") << c.what;
    }
}

TEST(WholeFileReads, AreCappedInSize) {
    TempDir dir;
    const fs::path big = dir / "big";
    write_file(big, "");
    // One byte over the cap, 1048577 bytes, must be refused; at exactly 1048576 the whole file is
    // read.
    fs::resize_file(big, (std::size_t{1} << 20) + 1);  // sparse: nothing is written
    EXPECT_APP_ERROR(platform::read_whole_file(big, false, std::size_t{1} << 20),
                     "cannot read " + big.string() + ": it is larger than 1 MiB");
    fs::resize_file(big, std::size_t{1} << 20);
    EXPECT_EQ(platform::read_whole_file(big, false, std::size_t{1} << 20)->size(), std::size_t{1} << 20);
}

// Under umask 000 and under 077 alike, each folder the program makes is 0700 and each file 0600,
// so the modes do not depend on what the umask removes.
TEST(ModesWhateverTheUmask, DataDirectoryDatabaseCodexHomeAndKeyFileArePrivate) {
    for (mode_t mask : {mode_t{000}, mode_t{077}}) {
        ScopedUmask umask(mask);
        TempHome home;
        auto engine = open_test_engine(home);
        EXPECT_NO_THROW(protect_provider_key("sk"));
        const AppPaths& paths = engine->paths;
        EXPECT_EQ(mode_of(paths.data_dir), 0700) << mask;
        EXPECT_EQ(mode_of(paths.backups_dir), 0700) << mask;
        EXPECT_EQ(mode_of(paths.updates_dir), 0700) << mask;
        EXPECT_EQ(mode_of(paths.db_path), 0600) << mask;
        // resolve_codex_home makes the missing home and its missing parent, and both must come out
        // 0700.
        EXPECT_EQ(mode_of(resolve_codex_home(paths, (home.root() / "new" / "codex").string())), 0700) << mask;
        EXPECT_EQ(mode_of(home.root() / "new"), 0700) << mask;
        EXPECT_EQ(mode_of(home.key_dir()), 0700) << mask;
        EXPECT_EQ(mode_of(home.key_dir() / "master.key"), 0600) << mask;
        write_file_atomic(home.root() / "written", "x");
        EXPECT_EQ(mode_of(home.root() / "written"), 0600) << mask;
    }
}

// Under umask 000 nothing the program makes for Codex or for a backup is writable by others: a planted
// skill would be loaded by Codex.
TEST(ModesWhateverTheUmask, SkillFoldersAndBackupCopiesAreNotWritableByOthers) {
    ScopedUmask umask(000);
    TempHome home;
    auto engine = open_test_engine(home);
    fs::create_directories(home.codex_home());
    const fs::path codex_home = fs::canonical(home.codex_home());
    run_operation(*engine, "install_skill_zip", {{"bytes", base64_encode(make_zip({{"a/SKILL.md", "---\ndescription: A\n---\n"}}))}});
    run_operation(*engine, "toggle_codex_skill", {{"id", "a"}, {"enabled", false}});
    write_file(codex_home / "sessions" / "rollout.jsonl", "x\n");
    const std::vector<std::string> externals = {codex_home / "sessions" / "rollout.jsonl"};
    const BackupRecord record = create_backup(engine->paths, codex_home, "test", externals, false);
    for (const fs::path& made : {codex_home / "skills", codex_home / "disabled-skills", codex_home / "disabled-skills" / "a",
                                 engine->paths.backups_dir / record.id / "external"}) {
        // 022 masks the group and other write bits; both must be clear on every folder made.
        EXPECT_EQ(mode_of(made) & 022, 0) << made;
    }
}

TEST(ModesWhateverTheUmask, AnotherUserCanNeitherReachNorSwapTheDatabase) {
    ScopedUmask umask(000);
    TempHome home;
    // The folders above the data directory are open to everyone, as a home's usually are.
    fs::permissions(home.root(), static_cast<fs::perms>(0755));
    fs::create_directories(home.root() / "data");
    fs::permissions(home.root() / "data", static_cast<fs::perms>(0755));
    auto engine = open_test_engine(home);
    const fs::path open_dir = home.root() / "data" / "open";
    fs::create_directories(open_dir);
    fs::permissions(open_dir, static_cast<fs::perms>(0777));

    // First shows the other user can act at all, by touching a file in an open folder; otherwise
    // the failures below would prove nothing.
    const std::optional<int> reached = run_as_nobody("touch " + (open_dir / "f").string());
    if (!reached) GTEST_SKIP() << "can't run commands as another user here";
    ASSERT_EQ(*reached, 0) << "the other user can't even reach an open folder beside the data directory";
    const fs::path db = engine->paths.db_path;
    // Reading, moving the database away and planting a file in the data directory must each end
    // with a nonzero status.
    EXPECT_NE(run_as_nobody("cat " + db.string()), 0);
    EXPECT_NE(run_as_nobody("mv " + db.string() + " " + (open_dir / "stolen").string()), 0);
    EXPECT_NE(run_as_nobody("touch " + (engine->paths.data_dir / "planted").string()), 0);
    EXPECT_TRUE(fs::exists(db));
    EXPECT_FALSE(fs::exists(engine->paths.data_dir / "planted"));
}

}  // namespace
}  // namespace hl::test
