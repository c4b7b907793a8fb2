/*
 * Checks how Codex installations are found and versioned: find_in_path resolving a name against
 * PATH, find_files_named walking a tree within a depth and a hit bound, and
 * detect_codex_installations merging PATH, npm places and editor extensions into one list with no
 * duplicates. It also covers the version reader and the probe that fill each record's version by
 * running the program. The fixture's env_ supplies PATH, the working directory, the root and the
 * variables, so each test sets these before it calls.
 */
#include "runtime/installations.h"

#include "runtime/version_probe.h"
#include "runtime_fixture.h"

namespace hl::test {
namespace {

using InstallationsTest = RuntimeFixture;

TEST_F(InstallationsTest, FindInPathSearchesOnlyAbsolutePathEntriesForBareNames) {
    fs::path later = home_.root() / "later";
    fs::create_directories(later);
    // The empty entry between the two colons is relative too. bin() comes before later, so the
    // search meets bin's non-executable "tool" first.
    env_->set("PATH", "relative-dir::" + bin().string() + ":" + later.string());
    script(later / "tool", "exit 0\n");
    // Both copies of codex are executable, so only the rule against relative places keeps them
    // out.
    script(*env_->cwd_ / "relative-dir" / "codex", "exit 0\n");
    script(*env_->cwd_ / "codex", "exit 0\n");
    write_file(bin() / "tool", "not executable");

    // The working directory and relative PATH entries never provide a bare name.
    EXPECT_EQ(find_in_path(*env_, "codex"), std::nullopt);
    // A non-executable file is passed over for a later directory's program.
    EXPECT_EQ(find_in_path(*env_, "tool"), later / "tool");
    // A name with a slash is a path, taken from the working directory when relative.
    EXPECT_EQ(find_in_path(*env_, "./codex"), *env_->cwd_ / "./codex");
    EXPECT_EQ(find_in_path(*env_, (later / "tool").string()), later / "tool");
    // An absolute path that names no file gives nothing; PATH is not searched instead.
    EXPECT_EQ(find_in_path(*env_, (later / "missing").string()), std::nullopt);
    env_->unset("PATH");
    // With PATH unset there is no directory to search, so even the program found above is not
    // found by its bare name.
    EXPECT_EQ(find_in_path(*env_, "tool"), std::nullopt);
}

TEST_F(InstallationsTest, FindFilesNamedWalksNineLevelsWithoutLinksUpToTheHitLimit) {
    fs::path root = home_.root() / "walk";
    fs::path deep = root;
    // deep is root/d0/…/d7, eight levels, so deep/CODEX sits nine components down (the bound
    // passed below) and deep/d8/codex ten.
    for (int i = 0; i < 8; ++i) deep /= "d" + std::to_string(i);
    write_file(deep / "CODEX", "");          // nine components: found, matched without case
    write_file(deep / "d8" / "codex", "");  // ten: not found
    // The link named codex at the root is not reported, though its name matches exactly and its
    // target is a match.
    fs::create_symlink(deep / "CODEX", root / "codex");
    EXPECT_EQ(find_files_named(root, {"codex"}, 9, 64), std::vector<fs::path>{deep / "CODEX"});

    fs::path many = home_.root() / "many";
    for (int i = 0; i < 100; ++i) write_file(many / std::to_string(i) / "codex", "");
    // A hundred matching files stop at the hit limit of 64.
    EXPECT_EQ(find_files_named(many, {"codex"}, 9, 64).size(), 64u);
    // A root that does not exist yields an empty list, not an error.
    EXPECT_TRUE(find_files_named(home_.root() / "absent", {"codex"}, 9, 64).empty());
}

TEST_F(InstallationsTest, DetectionSearchesPathNpmPlacesAndEditorsOnceEach) {
    fs::path home = home_.root() / "home";
    fs::path on_path = script(bin() / "codex", "echo 'codex-cli 0.46.0'\n");
    // The same file through the user's npm prefix: listed once, as found on PATH.
    fs::path user_package = home / ".npm-global/lib/node_modules/@openai/codex/bin";
    fs::create_directories(user_package);
    fs::create_symlink(on_path, user_package / "codex");
    env_->set("NPM_CONFIG_PREFIX", (home_.root() / "prefix").string());
    script(home_.root() / "prefix/lib/node_modules/@openai/codex/vendor/x/codex/codex", "echo 'v1.2.3'\n");
    // This script, placed under env_->root_ (shown as system/ in the expected list), prints no
    // version, so its record keeps a null one.
    script(env_->root_ / "usr/lib/node_modules/@openai/codex/bin/codex", "echo none\n");
    script(home / ".nvm/versions/node/v22.1.0/lib/node_modules/@openai/codex/codex", "echo 'codex 2.0.0'\n");
    script(home / ".vscode/extensions/OpenAI.ChatGPT-1.2.3/bin/linux/codex", "echo 'codex 0.9.0'\n");
    script(home / ".cursor/extensions/openai.codex/bin/codex", "echo 'codex 0.9.1'\n");  // no hyphen: skipped
    write_file(home / ".windsurf/extensions/openai.codex-1/codex", "");                    // not executable: no version

    std::vector<std::string> seen;
    for (const CodexInstallation& record : detect_codex_installations(*env_))
        seen.push_back(record.source + " " + record.version.value_or("null") + " " +
                       fs::path(record.path).lexically_relative(home_.root()).string());
    // Each file appears once and the versioned records come first. The cursor entry is absent,
    // while the non-executable windsurf file is still listed, with a null version.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "editor-extension 0.9.0 home/.vscode/extensions/OpenAI.ChatGPT-1.2.3/bin/linux/codex",
                        "npm 2.0.0 home/.nvm/versions/node/v22.1.0/lib/node_modules/@openai/codex/codex",
                        "npm 1.2.3 prefix/lib/node_modules/@openai/codex/vendor/x/codex/codex",
                        "path 0.46.0 bin/codex",
                        "editor-extension null home/.windsurf/extensions/openai.codex-1/codex",
                        "npm null system/usr/lib/node_modules/@openai/codex/bin/codex",
                    }));
}

// With none of those places present, detection returns an empty list.
TEST_F(InstallationsTest, NothingInstalledGivesAnEmptyList) {
    EXPECT_TRUE(detect_codex_installations(*env_).empty());
}

TEST(CodexVersionInOutput, ReadsTheFirstStandaloneVersion) {
    // A version needs three numeric parts that stand apart from letters before them ("codex1.2.3"
    // fails). A leading V is dropped, a suffix after - or + is kept, and only the first match
    // counts.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"codex-cli 0.46.0", "0.46.0"},
        {"codex 1.2.3+build.7", "1.2.3+build.7"},
        {"Version: V2.0.1-beta", "2.0.1-beta"},
        {"1.0.0 then 2.0.0", "1.0.0"},
        {"codex \xd9\xa1.\xd9\xa2.\xd9\xa3", "\xd9\xa1.\xd9\xa2.\xd9\xa3"},  // Arabic-Indic digits
        {"codex1.2.3", std::nullopt},
        {"1.2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(codex_version_in_output(text), expected) << text;
}

using VersionProbeTest = RuntimeFixture;

TEST_F(VersionProbeTest, ReadsBothStreamsWhateverTheExitStatus) {
    // The third case shows 9.9.9 only if the probe hands env_'s variables to the program. The
    // second shows that a version on stderr is read despite exit status 1.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"echo 'codex-cli 0.46.0'\n", "0.46.0"},
        {"echo 'codex 1.2.3' >&2\nexit 1\n", "1.2.3"},
        {"echo \"$CODEX_PROBE_SEEN\"\n", "9.9.9"},
        {"echo 'no version'\n", std::nullopt},
        {"echo 0.1.0\n", std::nullopt},  // lacks "#!": can't be started (see below)
    };
    env_->set("CODEX_PROBE_SEEN", "seen 9.9.9");
    int index = 0;
    for (const auto& [body, expected] : cases) {
        fs::path program = home_.root() / ("probe" + std::to_string(index++));
        // index has already been incremented here, so 5 is the fifth case, which is written
        // without the script helper.
        if (index == 5) {
            write_file(program, body);
            // Full owner permissions rule out a permission error, so the missing "#!" is what
            // stops the start.
            fs::permissions(program, fs::perms::owner_all);
        } else {
            script(program, body);
        }
        EXPECT_EQ(probe_codex_version(*env_, program), expected) << body;
    }
    EXPECT_EQ(probe_codex_version(*env_, home_.root() / "missing"), std::nullopt);
}

TEST_F(VersionProbeTest, AProbeThatNeverEndsIsKilledWithItsGroup) {
    fs::path program = script(home_.root() / "hang", "echo 1.2.3\n/bin/sleep 300 &\n/bin/sleep 300\n");
    auto started = std::chrono::steady_clock::now();
    // The script prints 1.2.3 at once, yet a probe cut off at 300 ms still returns no version.
    EXPECT_EQ(probe_codex_version(*env_, program, std::chrono::milliseconds(300)), std::nullopt);
    // Far below the sleep's 300 seconds, so the probe did not wait for its program to end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, patient(std::chrono::seconds(5)));
    // The background sleep was in the group too.
    EXPECT_TRUE(eventually("the probe's group to end", std::chrono::seconds(2), [&] { return inspector_->list().empty(); }));
}

}  // namespace
}  // namespace hl::test
