/*
 * Checks where the program puts its files. It covers how the data directory, the default Codex
 * home and the master key path are chosen from environment variables, what AppPaths creation makes
 * or refuses, and how a legacy runtime folder is copied or carried over. Each test works in a
 * test::TempHome, where the fallback paths land under root/home and home.set with std::nullopt
 * unsets a variable. Tests that could act on relative paths move the working directory into that
 * root first, then move it back before checking that nothing was made there.
 */
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "platform/user_data_protection.h"
#include "storage/app_paths.h"
#include "storage/default_places.h"
#include "support/app_error_assertions.h"
#include "support/faulty_system_calls.h"
#include "support/temp_home.h"
#include "support/test_engine.h"
#include "support/test_files.h"
#include "util/app_error.h"
#include "util/json_fields.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

// LOCALAPPDATA is tried first, then XDG_DATA_HOME, then HOME's .local/share. With both set, the
// first row expects root/local/Harborlite. With LOCALAPPDATA empty, the second row falls to
// root/xdg/Harborlite. With both empty or unset, the last two rows land in
// root/home/.local/share/Harborlite.
TEST(ResolveAppPaths, DataDirectoryFollowsTheFirstNonEmptyVariable) {
    test::TempHome home;
    const fs::path root = home.root();
    struct Case {
        std::optional<std::string> localappdata, xdg_data_home;
        fs::path expected;
    };
    const Case cases[] = {
        {(root / "local").string(), (root / "xdg").string(), root / "local" / "Harborlite"},
        // An empty variable counts as unset, so nothing lands in the working directory.
        {"", (root / "xdg").string(), root / "xdg" / "Harborlite"},
        {"", "", root / "home" / ".local" / "share" / "Harborlite"},
        {std::nullopt, std::nullopt, root / "home" / ".local" / "share" / "Harborlite"},
    };
    // One TempHome serves every row, so both variables are set on each pass; otherwise the
    // previous row's values would leak in.
    for (const auto& c : cases) {
        home.set("LOCALAPPDATA", c.localappdata);
        home.set("XDG_DATA_HOME", c.xdg_data_home);
        const AppPaths paths = resolve_app_paths();
        EXPECT_EQ(paths.data_dir, c.expected);
        // The database and the update status file are derived from whichever data directory won,
        // so they move with it.
        EXPECT_EQ(paths.db_path, c.expected / "zereze.db");
        EXPECT_EQ(paths.update_status_path, c.expected / "updates" / "install-status.json");
        // resolve_app_paths also creates the backups and updates folders instead of only naming
        // them.
        EXPECT_TRUE(fs::is_directory(paths.backups_dir));
        EXPECT_TRUE(fs::is_directory(paths.updates_dir));
        // Masking with perms::all keeps only the permission bits, so a folder made as 0700 equals
        // owner_all; any group or other bit fails the check.
        EXPECT_EQ(fs::status(paths.backups_dir).permissions() & fs::perms::all, fs::perms::owner_all);
    }
}

// The data would otherwise follow the working directory: started elsewhere, the providers seem gone.
TEST(ResolveAppPaths, ARelativeDataVariableIsIgnored) {
    test::TempHome home;
    const fs::path working = fs::current_path();
    // With the working directory inside the temporary root, a relative variable that was honoured
    // would create root/relative, which the last check looks for.
    fs::current_path(home.root());
    home.set("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(resolve_app_paths().data_dir, home.root() / "home" / ".local" / "share" / "Harborlite");
    home.set("LOCALAPPDATA", "relative/local");
    // With both variables relative, neither counts, so the search falls through to HOME.
    EXPECT_EQ(choose_data_dir(), home.root() / "home" / ".local" / "share" / "Harborlite");
    home.set("XDG_DATA_HOME", (home.root() / "xdg").string());
    // A relative LOCALAPPDATA is skipped rather than ending the search, so the absolute
    // XDG_DATA_HOME after it is used.
    EXPECT_EQ(choose_data_dir(), home.root() / "xdg" / "Harborlite");
    fs::current_path(working);
    EXPECT_FALSE(fs::exists(home.root() / "relative"));
}

// The account's home directory as the password database names it; the expectation below is read here
// the same way, not from HOME.
fs::path account_home() {
    // getpwuid gives nullptr when the account has no entry; the empty path returned then is
    // stopped by the ASSERT below.
    struct passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? fs::path(entry->pw_dir) : fs::path();
}

// An empty or unset HOME means the account's home directory, never the working directory: nothing is
// made of "" + ".local". Only the places are chosen here; nothing is created in the real home.
TEST(ResolveAppPaths, AnEmptyHomeMeansTheAccountsHome) {
    test::TempHome home;
    const fs::path working = fs::current_path();
    fs::current_path(home.root());
    // With these unset, HOME is the only source left for all three paths.
    home.set("XDG_DATA_HOME", std::nullopt);
    home.set("XDG_CONFIG_HOME", std::nullopt);
    home.set("CODEX_HOME", std::nullopt);
    ASSERT_FALSE(account_home().empty());
    // One pass with HOME set to the empty string, one with it unset; both must give the same three
    // answers.
    for (const std::optional<std::string>& value : {std::optional<std::string>(""), std::optional<std::string>()}) {
        home.set("HOME", value);
        EXPECT_EQ(choose_data_dir(), account_home() / ".local" / "share" / "Harborlite");
        EXPECT_EQ(choose_default_codex_home(), account_home() / ".codex");
        EXPECT_EQ(platform::master_key_path(), account_home() / ".config" / "Harborlite" / "master.key");
    }
    fs::current_path(working);
    // Had "" been joined with ".local" or "Harborlite", the relative result would have appeared in
    // the working directory, which is the temporary root.
    EXPECT_FALSE(fs::exists(home.root() / ".local"));
    EXPECT_FALSE(fs::exists(home.root() / "Harborlite"));
}

// The Codex CLI reads CODEX_HOME, else ~/.codex; USERPROFILE (which WSL shares) plays no part.
TEST(ResolveAppPaths, TheCodexHomeIsTheOneTheCliReads) {
    test::TempHome home;
    home.set("USERPROFILE", (home.root() / "windows-profile").string());
    home.set("CODEX_HOME", std::nullopt);
    EXPECT_EQ(resolve_app_paths().default_codex_home, home.root() / "home" / ".codex");
    // A text starting with "~/" is expanded against HOME, and the result is compared in weakly
    // canonical form.
    EXPECT_EQ(resolve_codex_home(resolve_app_paths(), std::string("~/elsewhere")),
              fs::weakly_canonical(home.root() / "home" / "elsewhere"));
}

TEST(ResolveAppPaths, EmptyOrBlankCodexHomeCountsAsUnset) {
    test::TempHome home;
    // Whitespace-only values count as blank too, so none of them becomes a path.
    for (const char* blank : {"", "   ", "\t\n"}) {
        home.set("CODEX_HOME", blank);
        EXPECT_EQ(resolve_app_paths().default_codex_home, home.root() / "home" / ".codex") << blank;
    }
    home.set("CODEX_HOME", "/somewhere/codex");
    EXPECT_EQ(resolve_app_paths().default_codex_home, fs::path("/somewhere/codex"));
}

// A folder of the program's data with something else in its place is named, with what to do, at the
// start: every operation would otherwise fail on it with "Not a directory" and no path.
TEST(AppPathsCreate, AFolderOfOursInTheWrongFormIsNamed) {
    // Each folder is tried as a plain file and as a link to a missing target, with a fresh
    // TempHome per case so one case's leftovers never reach the next.
    for (const std::string folder : {"backups", "updates"}) {
        for (const bool link : {false, true}) {
            test::TempHome home;
            fs::create_directories(home.data_dir());
            const fs::path place = home.data_dir() / folder;
            if (link) fs::create_symlink(home.root() / "gone", place);
            else test::write_file(place, "not a folder");
            EXPECT_APP_ERROR(AppPaths::create(home.data_dir(), home.codex_home()),
                             "Harborlite's data folder " + place.string() + " can't be used (Not a directory (os error 20)); "
                             "move what is there aside, then start Harborlite again")
                << folder << (link ? " as a broken link" : " as a file");
        }
    }
}

TEST(CopyLegacyRuntimeDir, CopiesTreeButNeverLinks) {
    test::TempDir dir;
    const fs::path source = dir.path() / "runtime";
    fs::create_directories(source / "sub" / "deeper");
    test::write_file(source / "sub" / "a.txt", "a");
    test::write_file(source / "sub" / "deeper" / "b.txt", "b");
    // One link to a file and one to a directory, both pointing outside the tree; neither may reach
    // the copy.
    fs::create_symlink("/etc/passwd", source / "sub" / "link");
    fs::create_directory_symlink("/etc", source / "sub" / "dirlink");
    copy_legacy_runtime_dir(source, dir.path() / "copy");
    EXPECT_TRUE(fs::exists(dir.path() / "copy" / "sub" / "a.txt"));
    EXPECT_TRUE(fs::exists(dir.path() / "copy" / "sub" / "deeper" / "b.txt"));
    // symlink_status looks at the link itself, so even a copied link whose target is missing would
    // be seen.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "copy" / "sub" / "link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "copy" / "sub" / "dirlink")));
}

// Only a target outside the legacy folder receives its entries; the folder itself, or anything
// under it however it is reached, gets nothing.
TEST(CarryOverLegacyRuntimeDir, NeverCopiesAFolderIntoItself) {
    test::TempDir dir;
    const fs::path legacy = dir.path() / "runtime";
    test::write_file(legacy / "state.json", "{}");
    struct Case {
        const char* what;
        fs::path data_dir;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"the legacy folder itself", legacy, {"state.json"}},
        {"inside it", legacy / "nested" / "Harborlite", {}},
        {"inside it through a link", dir.path() / "link" / "nested2" / "Harborlite", {}},
        {"beside it", dir.path() / "data" / "Harborlite", {"state.json"}},
    };
    // The table holds only paths, so the link can be made after it; dir/link becomes an alias of
    // the legacy folder, which puts the third row inside it once resolved.
    fs::create_directory_symlink(legacy, dir.path() / "link");
    for (const Case& c : cases) {
        carry_over_legacy_runtime_dir(legacy, c.data_dir);
        std::vector<std::string> entries;
        std::error_code error;
        // directory_iterator with an error_code yields nothing for a folder that was never made,
        // so an empty list also covers "not created".
        for (const auto& entry : fs::directory_iterator(c.data_dir, error)) entries.push_back(entry.path().filename());
        EXPECT_EQ(entries, c.entries) << c.what;
    }
    // The legacy folder keeps only its own file, with no nested Harborlite folder left inside it.
    EXPECT_EQ(dir.entries(legacy), (std::vector<std::string>{"state.json"}));
}

// A kill, or a failure, at each file-system call of the copy: the next start's carry-over leaves the data
// directory with a whole copy of every entry, and nothing of the attempt beside it.
TEST(CarryOverLegacyRuntimeDir, AnEntryArrivesWholeAfterAKilledOrFailedCopy) {
    // A clean run into data1 counts the faultable system calls and must reproduce the legacy tree.
    // Then each injection gets a fresh folder: one carry-over runs in a child under that fault,
    // and a second, normal one runs in the test process.
    test::TempDir dir;
    const fs::path legacy = dir.path() / "runtime";
    test::write_file(legacy / "state.json", "{\"backupLimit\": 3}");
    test::write_file(legacy / "zereze.db", std::string(150 * 1024, 'd'));  // three blocks of the copy
    test::write_file(legacy / "backups" / "1" / "metadata.json", "{}");
    test::write_file(legacy / "backups" / "1" / "config.toml", "model = \"m\"\n");
    const std::string whole = test::tree_text(legacy);
    int target_number = 0;
    // Each call names a new folder (data1, data2 and so on), so no run starts from another run's
    // leftovers.
    const auto fresh_target = [&] { return dir.path() / ("data" + std::to_string(++target_number)); };
    const fs::path reference = fresh_target();
    const auto counts = test::count_faultable_calls([&] { carry_over_legacy_runtime_dir(legacy, reference); });
    ASSERT_EQ(test::tree_text(reference), whole);
    test::for_each_fault(counts, [&](const test::Injection& fault, const std::string& what) {
        const fs::path target = fresh_target();
        test::run_faulty_child(fault, [&] { carry_over_legacy_runtime_dir(legacy, target); });
        carry_over_legacy_runtime_dir(legacy, target);
        EXPECT_EQ(test::tree_text(target), whole) << what;
        // Only the three legacy entries may be present; nothing of the interrupted attempt may
        // remain beside them.
        EXPECT_EQ(dir.entries(target), (std::vector<std::string>{"backups", "state.json", "zereze.db"})) << what;
    });
}

// Each test gets its own TempHome and an engine opened on it; the engine's paths are what
// resolve_codex_home is given.
class ResolveCodexHome : public ::testing::Test {
protected:
    fs::path resolve(std::optional<std::string_view> text) { return resolve_codex_home(engine->paths, text); }
    test::TempHome home;
    std::shared_ptr<Engine> engine = test::open_test_engine(home);
};

// Surrounding spaces are trimmed and %NAME% is expanded; ${NAME} is expanded and "b/.." collapses
// to c; "~" uses HOME; a blank text means the default Codex home. Each result must also exist as a
// folder afterwards.
TEST_F(ResolveCodexHome, ExpandsReferencesAndHomePrefixThenCreatesAndCanonicalises) {
    const fs::path root = home.root();
    home.set("HL_TEST_BASE", root.string());
    const std::pair<std::string, fs::path> cases[] = {
        {"  %HL_TEST_BASE%/a  ", root / "a"},
        {"${HL_TEST_BASE}/b/../c", root / "c"},
        {"~/d", root / "home" / "d"},
        {"\t", home.codex_home()},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(resolve(text), expected) << text;
        EXPECT_TRUE(fs::is_directory(expected)) << text;
    }
    EXPECT_EQ(resolve(std::nullopt), home.codex_home());
}

TEST_F(ResolveCodexHome, VariableNamesMatchExactly) {
    home.set("HL_TEST_BASE", home.root().string());
    const fs::path cwd = fs::current_path();
    fs::current_path(home.root());
    // Names match case-sensitively, so the text stays literal and, being relative, is resolved
    // against the working directory set just above.
    const fs::path resolved = resolve("%hl_test_base%");
    fs::current_path(cwd);
    EXPECT_EQ(resolved, home.root() / "%hl_test_base%");
}

TEST_F(ResolveCodexHome, AFileInTheWayIsAnIoError) {
    const fs::path file = home.root() / "plain-file";
    test::write_file(file, "x");
    // A regular file where the folder should be fails as an Io error carrying the OS error code.
    EXPECT_APP_ERROR_KIND(resolve(file.string()), ErrorKind::Io, ::testing::HasSubstr("(os error "));
}

TEST_F(ResolveCodexHome, ATextHoldingNulIsRefusedAndCreatesNothing) {
    const fs::path cut = home.root() / "cut";
    // The length-taking constructor keeps the NUL, which a plain literal would end at; cut off
    // there, the first text would name root/cut.
    for (const std::string& text : {cut.string() + std::string("\0/else", 6), std::string("\0", 1)}) {
        EXPECT_APP_ERROR(resolve(text), "configDir must not contain a NUL character");
        EXPECT_APP_ERROR(codex_home_path(engine->paths, text), "configDir must not contain a NUL character");
    }
    // The NUL check comes before anything is made, so the part before the NUL is never created.
    EXPECT_FALSE(fs::exists(cut));
}

TEST(ConfigDirArgument, OnlyAStringCounts) {
    // string_member gives a value only for a string member; a number, a null, or a Json that is
    // not an object gives nothing.
    EXPECT_EQ(string_member(Json{{"configDir", "/x"}}, "configDir"), std::optional<std::string_view>("/x"));
    EXPECT_EQ(string_member(Json{{"configDir", 5}}, "configDir"), std::nullopt);
    EXPECT_EQ(string_member(Json{{"configDir", nullptr}}, "configDir"), std::nullopt);
    EXPECT_EQ(string_member(Json::array(), "configDir"), std::nullopt);
}

}  // namespace
}  // namespace hl
