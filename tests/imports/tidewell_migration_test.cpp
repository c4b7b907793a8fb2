// The one-time start-up migration of Tidewell profiles: when it imports, what it leaves in state.json,
// what keeps it pending, and a state.json that can't be written.
#include <future>
#include <optional>

#include "engine/instance_lock.h"
#include "lib/startup.h"

#include "imports/tidewell_migration.h"
#include "lib/operation_table.h"
#include "platform/user_data_protection.h"
#include "providers/provider_store.h"
#include "storage/app_db.h"
#include "support/fixed_environment.h"
#include "tidewell_fixture.h"

namespace hl::test {
namespace {

constexpr const char* kMarkerKey = "tidewellProfilesMigrationV1";

std::size_t copies_in(const fs::path& backups) {
    std::error_code error;
    std::size_t count = 0;
    for (auto it = fs::directory_iterator(backups / "database", error); !error && it != fs::directory_iterator(); ++it)
        ++count;
    return count;
}

void write_default_profiles(const TempHome& home, bool with_invalid) {
    const fs::path dir = home.root() / "data" / "com.codex-tidewell.desktop" / "data" / "profiles";
    write_file(dir / "work.json", valid_profile().dump());
    write_file(dir / "work.key", protected_key_text("sk-work"));
    write_file(dir / "lab.json", valid_profile({{"name", "Lab"}}).dump());
    if (with_invalid) write_file(dir / "zz.json", valid_profile({{"wireApi", "grpc"}}).dump());
}

struct MigrationCase {
    const char* label;
    std::optional<std::string> state;  // state.json before; nothing: no file
    bool profiles = true;
    bool invalid_profile = false;
    enum { Imports, Done, Pending } outcome = Imports;
    Json kept = Json::object();  // the members besides the marker after an import
};

TEST(TidewellMigrationTest, ImportsOnceWhenEveryProfileIsValid) {
    const MigrationCase cases[] = {
        {"no state.json", std::nullopt},
        {"other members stay", R"({"backupLimit": 4, "runtimeSettings": {}})", true, false, MigrationCase::Imports,
         {{"backupLimit", 4}, {"runtimeSettings", Json::object()}}},
        {"a document that is not an object is replaced", "[]"},
        {"a marker whose completed is not the boolean true", R"({"tidewellProfilesMigrationV1": {"completed": "true"}})"},
        {"a done marker", R"({"tidewellProfilesMigrationV1": {"completed": true}})", true, false, MigrationCase::Done},
        {"state.json that does not parse", "{\"backupLimit\": ", true, false, MigrationCase::Pending},
        {"one invalid profile", std::nullopt, true, true, MigrationCase::Pending},
        {"no profiles folder", std::nullopt, false, false, MigrationCase::Pending},
    };
    for (const MigrationCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempHome home;
        auto engine = open_test_engine(home);
        const AppPaths& paths = engine->paths;
        if (c.state) write_file(paths.state_path, *c.state);
        if (c.profiles) write_default_profiles(home, c.invalid_profile);

        if (c.outcome == MigrationCase::Pending) {
            EXPECT_THROW(migrate_tidewell_profiles(paths), AppError);
        } else {
            migrate_tidewell_profiles(paths);
        }
        const bool imports = c.outcome == MigrationCase::Imports;
        const auto saved = load_saved_providers(paths, false);
        EXPECT_EQ(saved.size(), imports ? 2u : 0u);
        EXPECT_EQ(copies_in(paths.backups_dir), imports ? 1u : 0u);
        if (!imports) {
            EXPECT_EQ(c.state.has_value(), fs::exists(paths.state_path));
            if (c.state) {
                EXPECT_EQ(read_file(paths.state_path), *c.state);
            }
            continue;
        }
        Json state = parse_json_text(read_file(paths.state_path));
        const Json marker = state[kMarkerKey];
        state.erase(kMarkerKey);
        EXPECT_EQ(state, c.kept);
        EXPECT_EQ(marker["completed"], true);
        EXPECT_EQ(marker["imported"], 2);
        EXPECT_TRUE(marker["completedAt"].get<std::string>().ends_with("Z"));
        const fs::path copy = marker["databaseBackup"].get<std::string>();
        EXPECT_TRUE(copy.filename().string().ends_with("-before-tidewell-migration.sqlite")) << copy;
        EXPECT_TRUE(fs::is_regular_file(copy));
        EXPECT_EQ(marker["sourcePath"],
                  fs::canonical(home.root() / "data" / "com.codex-tidewell.desktop" / "data" / "profiles").string());
        EXPECT_EQ(marker.size(), 5u);
        EXPECT_EQ(load_saved_provider_key(paths, "work"), "sk-work");

        // Done for good: later starts neither import nor copy, whatever the folder holds now.
        const std::string written = read_file(paths.state_path);
        write_file(home.root() / "data" / "com.codex-tidewell.desktop" / "data" / "profiles" / "new.json",
                   valid_profile().dump());
        migrate_tidewell_profiles(paths);
        EXPECT_EQ(read_file(paths.state_path), written);
        EXPECT_EQ(copies_in(paths.backups_dir), 1u);
        EXPECT_EQ(load_saved_providers(paths, false).size(), 2u);
    }
}

// state.json that can be read but not written: /proc takes no new files, even from root.
TEST(TidewellMigrationTest, AnImportWithoutItsMarkerIsNotRepeated) {
    TempHome home;
    AppPaths paths = AppPaths::create(home.data_dir(), home.codex_home());
    const fs::path writable_state = paths.state_path;
    paths.state_path = "/proc/self/harborlite-state.json";
    auto engine = open_engine(paths, offline_test_settings());
    engine->environment = std::make_shared<FixedEnvironment>();
    write_default_profiles(home, false);

    EXPECT_THROW(migrate_tidewell_profiles(paths), AppError);
    ASSERT_EQ(load_saved_providers(paths, false).size(), 2u);
    EXPECT_EQ(copies_in(paths.backups_dir), 1u);
    const Json check = run_operation(*engine, "get_startup_diagnostics", Json::object())["checks"][5];
    EXPECT_EQ(check["ok"], false);
    EXPECT_EQ(check["severity"], "warning");
    EXPECT_THAT(check["message"].get<std::string>(),
                testing::StartsWith("Tidewell profiles were imported, but state.json could not be written: "));

    // The user renames a provider; a start that still can't write state.json leaves it alone.
    auto db = open_app_db(paths);
    db.exec("UPDATE providers SET provider_name = 'Renamed' WHERE id = 'lab'");
    EXPECT_THROW(migrate_tidewell_profiles(paths), AppError);
    EXPECT_EQ(copies_in(paths.backups_dir), 1u);

    // Once state.json can be written, the marker of the earlier import goes there, and nothing else happens.
    paths.state_path = writable_state;
    migrate_tidewell_profiles(paths);
    const Json marker = parse_json_text(read_file(writable_state))[kMarkerKey];
    EXPECT_EQ(marker["completed"], true);
    EXPECT_EQ(marker["imported"], 2);
    EXPECT_EQ(copies_in(paths.backups_dir), 1u);
    EXPECT_EQ(db.execAndGet("SELECT provider_name FROM providers WHERE id = 'lab'").getString(), "Renamed");
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM pending_state_markers").getInt(), 0);
}

// A process starting while another holds the instance lock migrates after it, from state.json as the
// holder left it: a backup limit written meanwhile is kept.
TEST(TidewellMigrationTest, RunsUnderTheInstanceLockFromStateJsonAsTheHolderLeftIt) {
    TempHome home;
    auto engine = open_test_engine(home);
    const AppPaths& paths = engine->paths;
    write_default_profiles(home, false);
    std::optional<InstanceLock> held = InstanceLock::acquire(paths.data_dir, Waits{}.instance_lock);
    auto migration = std::async(std::launch::async, [&] { run_startup_migration(paths, Waits{}.instance_lock); });
    write_json_atomic(paths.state_path, Json{{"backupLimit", 200}});
    held.reset();
    migration.get();
    const Json state = parse_json_text(read_file(paths.state_path));
    EXPECT_EQ(state["backupLimit"], 200);
    EXPECT_EQ(state[kMarkerKey]["completed"], true);
}

// The program started as a user starts it: build/harborlite-invoke runs the migration before its command.
class TidewellStartupTest : public TidewellTest {
protected:
    TidewellStartupTest() : TidewellTest(EngineUse::ProcessOnly) {}
    Json tidewell_check() { return invoke_ok("get_startup_diagnostics")["checks"][5]; }
};

TEST_F(TidewellStartupTest, ProfilesAtTheDefaultPlaceArriveAtTheFirstStartOnly) {
    write_default_profiles(home_, false);
    EXPECT_EQ(tidewell_check()["message"], "Tidewell profiles migrated: 2");
    const Json saved = invoke_ok("export_providers", {{"includeSecrets", true}});
    EXPECT_NE(saved["content"].get<std::string>().find("sk-work"), std::string::npos);
    EXPECT_EQ(database_copies(), 1u);

    write_default_profiles(home_, true);
    EXPECT_EQ(tidewell_check()["message"], "Tidewell profiles migrated: 2");
    EXPECT_EQ(database_copies(), 1u);
}

// Tidewell seals its keys itself: the profiles come in without them, and the diagnostics and the
// providers view name those whose key the user still has to type.
TEST_F(TidewellStartupTest, ProfilesWhoseKeyCantBeOpenedArriveWithoutIt) {
    write_profile(default_profiles(), "work", valid_profile());
    write_file(default_profiles() / "work.key", base64_encode(std::string(200, 'd')));
    write_profile(default_profiles(), "lab", valid_profile({{"name", "Lab"}}));
    const Json check = tidewell_check();
    EXPECT_EQ(check["ok"], true);
    EXPECT_EQ(check["message"],
              "Tidewell profiles migrated: 2. Keys sealed by Tidewell can't be opened on this system; type the API key "
              "again for: Work (work)");
    EXPECT_EQ(check["providers"], Json::array({"work"}));
    EXPECT_EQ(parse_json_text(read_file(state_path()))[kMarkerKey]["keylessProviders"], Json::array({"work"}));
    EXPECT_FALSE(fs::exists(platform::master_key_path())) << "no key was sealed, so no key file is needed";

    invoke_ok("save_provider", {{"provider", {{"id", "work"}, {"editedId", "work"}, {"providerName", "Work"}, {"baseUrl", "https://work.test/v1"},
                                              {"model", "gpt-5.5"}, {"apiKey", "sk-typed"}}}});
    const Json after = tidewell_check();
    EXPECT_EQ(after["message"], "Tidewell profiles migrated: 2");
    EXPECT_FALSE(after.contains("providers"));
}

TEST_F(TidewellStartupTest, PendingCases) {
    // One invalid profile keeps everything out, at every start, until it is mended; the diagnostics say why.
    write_default_profiles(home_, true);
    EXPECT_EQ(tidewell_check()["message"], R"(Tidewell migration is pending: "zz.json": "unsupported wire API")");
    EXPECT_EQ(tidewell_check()["severity"], "warning");
    EXPECT_EQ(invoke_ok("list_saved_providers"), Json::array());
    EXPECT_FALSE(fs::exists(state_path()));
    EXPECT_EQ(database_copies(), 0u);

    // A state.json that does not parse stays byte for byte.
    fs::remove(default_profiles() / "zz.json");
    const std::string damaged = "\xEF\xBB\xBF{\"runtimeSettings\": {,}";
    write_file(state_path(), damaged);
    EXPECT_THAT(tidewell_check()["message"].get<std::string>(),
                testing::StartsWith("Tidewell migration is pending: state.json can't be read: "));
    EXPECT_EQ(read_file(state_path()), damaged);
    EXPECT_EQ(database_copies(), 0u);

    // 501 profiles are refused as a whole; 500 valid ones come in.
    fs::remove(state_path());
    for (int i = 0; i < 499; ++i)
        write_file(default_profiles() / ("p" + std::to_string(i) + ".json"), valid_profile().dump());
    EXPECT_EQ(tidewell_check()["message"], "Tidewell migration is pending: Tidewell profile count exceeds 500");
    EXPECT_EQ(database_copies(), 0u);
    fs::remove(default_profiles() / "p0.json");
    EXPECT_EQ(tidewell_check()["message"], "Tidewell profiles migrated: 500");
    EXPECT_EQ(database_copies(), 1u);
}

}  // namespace
}  // namespace hl::test
