/*
 * Tests the about and startup-diagnostics calls against a runtime fixture. They check the about
 * fields before and after a codex script and an update-status file appear, the stored backup
 * limit, and the fixed order of the diagnostic checks. The later tests pick checks by position.
 * Each test writes files and then calls again, so every result reflects the files present at that
 * call.
 */
#include <functional>

#include "runtime_fixture.h"

namespace hl::test {
namespace {

class AboutAndDiagnosticsTest : public RuntimeFixture {
protected:
    Json diagnostics() { return call("get_startup_diagnostics", {{"configDir", codex_home_.string()}}); }
    // Picks a check by position. The order asserted in DiagnosticsCheckInTheirOrder is what makes
    // index 2 config, 3 auth, 4 codex-installation and 5 tidewell.
    Json check(const Json& result, std::size_t index) { return result["checks"][index]; }
};

TEST_F(AboutAndDiagnosticsTest, AboutReportsTheFirstInstallationAndTheLastUpdate) {
    // A configDir that is not a string is rejected with a type error naming the field.
    EXPECT_APP_ERROR(call("get_about_info", {{"configDir", 5}}), "configDir: invalid type: integer `5`, expected a string");
    Json about = call("get_about_info");
    EXPECT_EQ(about["name"], "Harborlite");
    EXPECT_EQ(about["version"], "0.4.0");
    EXPECT_NE(about["runtime"].get<std::string>().find("WebKitGTK 2."), std::string::npos) << about["runtime"];
    // The expected value is canonicalized, so a relative or linked home still has to match the
    // resolved path.
    EXPECT_EQ(about["configDir"], fs::canonical(home_.codex_home()).string());
    EXPECT_EQ(about["dataDir"], engine().paths.data_dir.string());
    // With no codex script yet, the installations list is empty and version and path are null.
    // With no status file, lastUpdate is an empty object.
    EXPECT_EQ(about["codexInstallations"], Json::array());
    EXPECT_EQ(about["codexVersion"], nullptr);
    EXPECT_EQ(about["codexPath"], nullptr);
    EXPECT_EQ(about["lastUpdate"], Json::object());

    // The script prints "none", which gives no version, so codexVersion stays null while codexPath
    // still reports the script.
    fs::path noversion = script(bin() / "codex", "echo none\n");
    // Despite the bytes before it, the status reads as [1]: whatever JSON value the file holds,
    // even an array, is returned as is.
    write_file(engine().paths.update_status_path, "\xEF\xBB\xBF[1]");
    about = call("get_about_info");
    EXPECT_EQ(about["codexVersion"], nullptr);
    EXPECT_EQ(about["codexPath"], noversion.string());
    EXPECT_EQ(about["lastUpdate"], Json::array({1}));
    // An unparsable status file falls back to an empty object, the same as a missing one.
    write_file(engine().paths.update_status_path, "{half");
    EXPECT_EQ(call("get_about_info")["lastUpdate"], Json::object());
}

// The page's backup-limit field starts from this value, so it must be the stored one.
TEST_F(AboutAndDiagnosticsTest, AboutCarriesTheStoredBackupLimit) {
    // 20 is the default until a limit is set.
    EXPECT_EQ(call("get_about_info")["backupLimit"], 20);
    call("set_backup_limit", {{"limit", 150}});
    EXPECT_EQ(call("get_about_info")["backupLimit"], 150);
}

TEST_F(AboutAndDiagnosticsTest, DiagnosticsCheckInTheirOrder) {
    Json result = diagnostics();
    EXPECT_EQ(result["ok"], true);
    // What only informs (no config.toml or auth.json yet) is not a warning.
    EXPECT_EQ(result["checks"], (Json{
                                    {{"id", "codex-dir"}, {"ok", true}, {"message", codex_home_.string()}, {"severity", "ok"}},
                                    {{"id", "database"}, {"ok", true}, {"message", engine().paths.db_path.string()}, {"severity", "ok"}},
                                    {{"id", "config"}, {"ok", false}, {"message", "config.toml"}, {"severity", "info"}},
                                    {{"id", "auth"}, {"ok", false}, {"message", "auth.json"}, {"severity", "info"}},
                                    {{"id", "codex-installation"},
                                     {"ok", false},
                                     {"message", "Codex CLI was not found in known installation locations"},
                                     {"severity", "warning"}},
                                    {{"id", "tidewell"}, {"ok", true}, {"message", "No Tidewell profiles to migrate"}, {"severity", "ok"}},
                                    {{"id", "key-file"},
                                     {"ok", true},
                                     {"message", (home_.key_dir() / "master.key").string() + " (made when a key is first saved)"},
                                     {"severity", "ok"}},
                                }));

    fs::path codex = script(bin() / "codex", "echo none\n");
    // An empty config and an auth of "{}" are enough to pass their checks, so those checks look at
    // presence, not content.
    write_file(config_path(), "");
    write_file(auth_path(), "{}");
    result = diagnostics();
    EXPECT_EQ(check(result, 2)["ok"], true);
    EXPECT_EQ(check(result, 3)["ok"], true);
    // The script prints no version, so the message pairs "unknown" with the script's path, joined
    // by a middle dot.
    EXPECT_EQ(check(result, 4)["message"], "Codex unknown \u00b7 " + codex.string());
    // Only a failing check of warning severity or worse, here the missing database, turns the
    // overall ok false. The info and warning failures earlier did not.
    fs::remove(engine().paths.db_path);
    EXPECT_EQ(diagnostics()["ok"], false);
}

TEST_F(AboutAndDiagnosticsTest, TheMigrationMarkerCountsOnlyWhenCompleted) {
    // Only a boolean true for completed counts. imported is shown only as a non-negative integer,
    // else 0. A string "true" or the number 1 reads as no migration.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"completed": true, "imported": 3})", "Tidewell profiles migrated: 3"},
        {R"({"completed": true, "imported": -1})", "Tidewell profiles migrated: 0"},
        {R"({"completed": true, "imported": 2.5})", "Tidewell profiles migrated: 0"},
        {R"({"completed": true})", "Tidewell profiles migrated: 0"},
        {R"({"completed": "true", "imported": 3})", "No Tidewell profiles to migrate"},
        {R"({"completed": 1})", "No Tidewell profiles to migrate"},
    };
    for (const auto& [marker, message] : cases) {
        // Each case overwrites the whole state file, so no marker carries over to the next case.
        write_file(engine().paths.state_path, std::string(R"({"tidewellProfilesMigrationV1": )") + marker + "}");
        EXPECT_EQ(check(diagnostics(), 5)["message"], message) << marker;
    }
}

// The migration is on offer (an information) only where the tool left profiles at its default place.
TEST_F(AboutAndDiagnosticsTest, TheMigrationIsOfferedOnlyWhereProfilesExist) {
    const fs::path profiles = home_.root() / "data" / "com.codex-tidewell.desktop" / "data" / "profiles";
    struct Case {
        const char* label;
        std::function<void()> arrange;
        Json check;
    };
    const Json nothing = {{"id", "tidewell"}, {"ok", true}, {"message", "No Tidewell profiles to migrate"}, {"severity", "ok"}};
    // The cases run in order and build on each other: the empty-folder case creates the directory
    // that the profile case then writes into.
    const Case cases[] = {
        {"no folder", [] {}, nothing},
        {"an empty folder", [&] { fs::create_directories(profiles); }, nothing},
        {"a profile", [&] { write_file(profiles / "work.json", R"({"name": "Work", "baseUrl": "https://w.test/v1"})"); },
         {{"id", "tidewell"}, {"ok", false}, {"message", "Tidewell migration is available"}, {"severity", "info"}}},
    };
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(check(diagnostics(), 5), c.check) << c.label;
    }
}

}  // namespace
}  // namespace hl::test
