// The backup operations driven through harborlite-invoke.
#include <gmock/gmock.h>

#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

using ::testing::ElementsAre;

// Collects each record's "id" in list order, so ElementsAre can check both which backups are
// listed and their order. at("id") throws if a record has no id.
std::vector<std::string> ids_of(const Json& records) {
    std::vector<std::string> ids;
    for (const Json& record : records) ids.push_back(record.at("id"));
    return ids;
}

using BackupInvokeTest = CodexHomeTest;

// Three backups are taken in the fixture's home and three in "other". The final false argument to
// create_backup makes these snapshots without pruning, so both homes start above the limit set
// below.
TEST_F(BackupInvokeTest, LimitPrunesEachCodexHomeOnItsOwn) {
    const fs::path other = root_ / "other";
    fs::create_directories(other);
    std::vector<std::string> here, there;
    for (int i = 0; i < 3; ++i) {
        here.push_back(backup().at("id"));
        there.push_back(create_backup(engine_->paths, other, "test", {}, false).id);
    }

    // Setting the limit prunes every home at once, not just the fixture's. Each home keeps its two
    // newest.
    EXPECT_EQ(invoke_ok("set_backup_limit", {{"limit", 2}}), Json({{"backupLimit", 2}}));
    EXPECT_THAT(ids_of(invoke_ok("list_backups", {{"configDir", other.string()}})), ElementsAre(there[2], there[1]));
    // With no configDir argument, every home is listed: two left in each gives 4.
    EXPECT_EQ(invoke_ok("list_backups", Json::object()).size(), 4u);

    // A snapshot that prunes keeps its own home within the limit and leaves the other alone.
    const std::string newest = create_backup(engine_->paths, codex_home_, "switch-provider", {}, true).id;
    // A null configDir selects the fixture's home. The pruning snapshot leaves two there: itself,
    // then here[2]. here[1] has been removed, while "other" still has the two it kept before.
    EXPECT_THAT(ids_of(invoke_ok("list_backups", {{"configDir", nullptr}})), ElementsAre(newest, here[2]));
    EXPECT_THAT(ids_of(invoke_ok("list_backups", {{"configDir", other.string()}})), ElementsAre(there[2], there[1]));
}

TEST_F(BackupInvokeTest, DetailsAndNoteOfOneBackup) {
    // The key has a long digit run so that the check on the diff below can search for it.
    write_file(codex_home_ / "auth.json", R"({"OPENAI_API_KEY":"sk-live-0123456789abcdef"})");
    const Json record = backup();
    const std::string id = record.at("id");

    const Json noted = invoke_ok("update_backup_note", {{"backupId", id}, {"note", "before the upgrade"}});
    EXPECT_EQ(noted.at("note"), "before the upgrade");
    const Json details = invoke_ok("get_backup_details", {{"backupId", id}, {"configDir", codex_home_.string()}});
    // The note is stored in the record itself: the details' metadata equals exactly what
    // update_backup_note answered.
    EXPECT_EQ(details.at("metadata"), noted);
    // Nothing has changed since the snapshot, so the first file entry is marked unchanged.
    EXPECT_EQ(details.at("files")[0].at("changed"), false);

    write_file(codex_home_ / "auth.json", R"({"OPENAI_API_KEY":"sk-next-0123456789abcdef"})");
    // The key now differs only in its prefix. The dumped diff must not show the digit run shared
    // by the old and new keys.
    const std::string diff = invoke_ok("get_backup_details", {{"backupId", id}}).at("files")[0].at("diff").dump();
    EXPECT_EQ(diff.find("0123456789"), std::string::npos) << diff;

    // Empty, parent, slashed and well-formed but absent ids all get the same "backup not found".
    for (const Json& backup_id : {Json(""), Json(".."), Json("a/b"), Json("20990101000000000000")}) {
        EXPECT_EQ(invoke_error("get_backup_details", {{"backupId", backup_id}}), "backup not found") << backup_id;
    }
    // A non-string id is refused with a type error that names the field.
    EXPECT_EQ(invoke_error("get_backup_details", {{"backupId", 5}}), "backupId: invalid type: integer `5`, expected a string");
    // A configDir other than the record's own home is refused.
    EXPECT_EQ(invoke_error("get_backup_details", {{"backupId", id}, {"configDir", (root_ / "other").string()}}),
              "backup belongs to a different CODEX_HOME");
}

}  // namespace
}  // namespace hl::test
