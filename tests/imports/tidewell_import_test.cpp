// import_tidewell_profiles as the dispatcher runs it: valid profiles in after a copy of the database,
// the others listed, and a folder with nothing valid refused before anything is copied.
#include "imports/tidewell_profiles.h"
#include "providers/provider_store.h"
#include "tidewell_fixture.h"

namespace hl::test {
namespace {

class TidewellImportTest : public TidewellTest {
protected:
    fs::path dir() const { return root_ / "tool" / "data" / "profiles"; }
    std::string saved_key(const std::string& id) { return load_saved_provider_key(engine().paths, id); }
};

TEST_F(TidewellImportTest, ImportsTheValidProfilesAndListsTheOthers) {
    write_profile(dir(), "work", valid_profile());
    write_key(dir(), "work", "sk-work");
    write_profile(dir(), "lab", valid_profile({{"name", "Lab"}, {"wireApi", "chat"}}));
    write_profile(dir(), "broken", valid_profile({{"wireApi", "grpc"}}));
    write_file(state_path(), "{\"backupLimit\": 4}");

    // An argument of the wrong type, or one the operation does not take, is refused naming it.
    EXPECT_APP_ERROR(call("import_tidewell_profiles", {{"profilesPath", 3}, {"sourcePath", (root_ / "tool").string()}}),
                     "profilesPath: invalid type: integer `3`, expected a string");
    EXPECT_APP_ERROR(call("import_tidewell_profiles", {{"sourcePath", (root_ / "tool").string()}, {"configDir", "x"}}),
                     "unknown field `configDir`, expected one of `profilesPath`, `sourcePath`");
    const Json result = call("import_tidewell_profiles", {{"sourcePath", (root_ / "tool").string()}});
    EXPECT_EQ(result["imported"], 2);
    EXPECT_EQ(result["sourcePath"], fs::canonical(dir()).string());
    EXPECT_EQ(result["skipped"], (Json{{{"file", "broken.json"}, {"reason", "unsupported wire API"}}}));
    const fs::path copy = result["databaseBackup"].get<std::string>();
    EXPECT_EQ(copy.parent_path(), backups_dir() / "database");
    EXPECT_TRUE(copy.filename().string().ends_with("-before-tidewell-import.sqlite")) << copy;
    EXPECT_TRUE(fs::is_regular_file(copy));
    ASSERT_EQ(result["providers"].size(), 2u);
    EXPECT_EQ(saved_key("work"), "sk-work");
    EXPECT_EQ(saved_key("lab"), "");
    EXPECT_EQ(read_file(state_path()), "{\"backupLimit\": 4}");  // the operation keeps no marker

    // A profile without its key file later: nothing new, and the stored key stays.
    fs::remove(dir() / "work.key");
    const Json again = call("import_tidewell_profiles", {{"profilesPath", dir().string()}});
    EXPECT_EQ(again["imported"], 0);
    EXPECT_EQ(again["providersAlreadySaved"], Json::array({"lab", "work"}));
    EXPECT_EQ(saved_key("work"), "sk-work");
    EXPECT_EQ(database_copies(), 2u);
}

// The tool seals its keys itself: such a profile comes in without its key, and the answer names it
// unless a key is stored for it already (which stays).
TEST_F(TidewellImportTest, AKeySealedByTheToolComesInWithoutItAndIsNamed) {
    write_profile(dir(), "lab", valid_profile({{"name", "Lab"}}));
    write_key(dir(), "lab", "sk-lab");
    call("import_tidewell_profiles", {{"profilesPath", dir().string()}});
    const std::string sealed = base64_encode(std::string(200, 'd')) + "\n";
    write_file(dir() / "lab.key", sealed);
    write_profile(dir(), "work", valid_profile());
    write_file(dir() / "work.key", sealed);

    const Json result = call("import_tidewell_profiles", {{"profilesPath", dir().string()}});
    EXPECT_EQ(result["imported"], 1);
    EXPECT_EQ(result["providersAlreadySaved"], Json::array({"lab"}));
    EXPECT_EQ(result["skipped"], Json::array());
    EXPECT_EQ(result["keysToTypeAgain"], (Json{{{"file", "work.json"},
                                                {"id", "work"},
                                                {"providerName", "Work"},
                                                {"reason", std::string(kTidewellKeyNotDecryptableHere)}}}));
    EXPECT_EQ(saved_key("lab"), "sk-lab");
    EXPECT_EQ(saved_key("work"), "");
}

TEST_F(TidewellImportTest, NothingValidIsRefusedNamingTheFirstThreeFailures) {
    write_file(dir() / "a.json", "[]");
    write_file(dir() / "b.json", valid_profile({{"name", ""}}).dump());
    write_file(dir() / "c.json", valid_profile({{"id", "C"}}).dump());
    write_file(dir() / "d.json", "{");
    EXPECT_APP_ERROR(call("import_tidewell_profiles", {{"profilesPath", dir().string()}}),
                     "no valid Tidewell profiles found: "
                     R"("a.json": "profile JSON must be an object"; )"
                     R"("b.json": "profile name is required"; )"
                     R"("c.json": "profile id does not match its file name")");
    EXPECT_EQ(database_copies(), 0u);
    EXPECT_TRUE(load_saved_providers(engine().paths, false).empty());

    EXPECT_APP_ERROR(call("import_tidewell_profiles", {{"profilesPath", (root_ / "nowhere").string()}}),
                     "Tidewell profiles directory not found");
    EXPECT_APP_ERROR(call("import_tidewell_profiles"), "Tidewell profiles directory not found");
}

}  // namespace
}  // namespace hl::test
