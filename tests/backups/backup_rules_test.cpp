// The rules that keep backups worth having: no snapshot for a change that fails its checks, pruning that
// spares the newest and the one just restored, records that match their directory, database copies
// that never change once sealed, auth.json in any encoding, and restores that stay in the Codex home.
#include <chrono>
#include <set>

#include <gmock/gmock.h>

#include "backups/backup_record.h"
#include "backups/backup_store.h"
#include "storage/sqlite_copy.h"
#include "support/codex_home_fixture.h"
#include "support/test_paths.h"

namespace hl::test {
namespace {

using ::testing::ElementsAre;

const Json kSwitch = {{"input",
                       {{"id", "work"}, {"providerName", "Work"}, {"baseUrl", "https://work.test/v1"},
                        {"model", "gpt-w"}, {"apiKey", "sk-work"}}}};

class BackupRulesTest : public CodexHomeTest {
protected:
    // A sealed backup directory under `id` whose record says it was taken at `created_at`.
    void place_sealed(const std::string& id, const std::string& created_at) {
        Json record = {{"manifestVersion", 3}, {"id", id}, {"createdAt", created_at}, {"reason", "test"},
                       {"configDir", codex_home_.string()}, {"files", Json::array()},
                       {"externalFiles", Json::array()}, {"externalMissing", Json::array()},
                       {"encryptedFiles", Json::array()}, {"fileHashes", Json::object()},
                       {"managedBy", "Harborlite"}, {"note", ""}};
        record["manifestDigest"] = backup_manifest_digest(record);
        write_json_atomic(backups_dir() / id / "metadata.json", record);
    }
    void set_limit(int limit) { write_json_atomic(state_path(), {{"backupLimit", limit}}); }
};

TEST_F(BackupRulesTest, AChangeThatFailsItsChecksTakesNoBackupAndPrunesNothing) {
    set_limit(2);
    backup();
    backup();
    const auto names = backup_names();
    write_file(config_path(), "model = [broken\n");
    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_THROW(call("switch_provider", kSwitch), AppError);
        EXPECT_APP_ERROR(call("save_provider_toml_config", {{"input", {{"configText", "model = \" \"\n"}}}}),
                         "config.toml must contain a non-empty string model");
    }
    EXPECT_EQ(backup_names(), names);
}

// Backup ids are local time, which goes back with the clock or the time zone; the sealed UTC time does
// not. A snapshot taken "before" older ones by its name is still the newest, and the one kept.
TEST_F(BackupRulesTest, PruningOrdersBySealedTimeAndNeverRemovesTheBackupJustTaken) {
    set_limit(2);
    place_sealed("29990101000000000001", "2020-01-01T00:00:00.000000Z");
    place_sealed("29990101000000000002", "2020-01-02T00:00:00.000000Z");
    place_sealed("29990101000000000003", "2020-01-03T00:00:00.000000Z");
    const Json taken = create_backup(engine_->paths, codex_home_, "test", {}, true);
    EXPECT_THAT(backup_names(), ElementsAre(taken["id"].get<std::string>(), "29990101000000000003"));
}

TEST_F(BackupRulesTest, PruningAfterARestoreKeepsTheBackupJustRestored) {
    set_limit(1);
    write_file(config_path(), "model = \"old\"\n");
    const Json old = backup();
    for (int i = 0; i < 3; ++i) backup();
    call("restore_backup", {{"backupId", old["id"]}});
    EXPECT_EQ(read_file(config_path()), "model = \"old\"\n");
    const auto names = backup_names();
    EXPECT_EQ(names.size(), 2u);  // the restored one and its pre-restore snapshot
    EXPECT_EQ(names.front(), old["id"].get<std::string>());
    call("restore_backup_file", {{"backupId", old["id"]}, {"fileName", "config.toml"}});
    EXPECT_THAT(backup_names(), ::testing::Contains(old["id"].get<std::string>()));
}

// A directory named as a backup stays whatever is damaged in it (a crash no longer leaves one without
// its record: a snapshot is written under its staging name), and is listed as one that can't be read.
TEST_F(BackupRulesTest, DirectoriesWithoutRecordStayAndRecordsOfAnotherDirectoryAreNotListed) {
    const Json kept = backup();
    fs::create_directories(backups_dir() / "20200101000000000000" / "external");
    write_file(backups_dir() / "20200101000000000000" / "config.toml", "its record lost");
    fs::create_directories(backups_dir() / "database");  // the program database copies stay
    fs::create_directories(backups_dir() / "copy");
    fs::copy(backup_dir(kept) / "metadata.json", backups_dir() / "copy" / "metadata.json");

    EXPECT_EQ(prune_backups(engine_->paths), std::nullopt);
    EXPECT_THAT(backup_names(), ElementsAre("20200101000000000000", kept["id"].get<std::string>(), "copy", "database"));
    const Json listed = call("list_backups");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["id"], kept["id"]);
    EXPECT_EQ(listed[1]["id"], "20200101000000000000");
    EXPECT_EQ(listed[1]["unreadable"], "its record metadata.json is missing");
    EXPECT_APP_ERROR(call("restore_backup", {{"backupId", "copy"}}), "backup not found");
}

TEST_F(BackupRulesTest, ABackupIdAlreadyTakenIsRetried) {
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) ids.insert(backup()["id"].get<std::string>());
    EXPECT_EQ(ids.size(), 50u);
}

// A database in WAL mode is copied into the backup in rollback-journal mode, so nothing that opens the
// copy later can grow a -wal beside it or checkpoint into it; a restore reads it without writing.
TEST_F(BackupRulesTest, DatabaseCopiesAreSealedInRollbackJournalMode) {
    const fs::path live = codex_home_ / "sqlite" / "state.db";
    make_database(live, "one");
    {
        SQLite::Database db(live.string(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA journal_mode=WAL");
        db.exec("INSERT INTO threads VALUES ('two')");
    }
    const Json record = backup("test", {live});
    const fs::path copy = backup_dir(record) / record["externalFiles"][0]["backup"].get<std::string>();
    const std::string header = read_file(copy).substr(18, 2);
    EXPECT_EQ(header, std::string("\x01\x01", 2));  // rollback journal, not WAL (2)

    make_database(live, "three");
    call("restore_backup", {{"backupId", record["id"]}});
    EXPECT_EQ(database_rows(live), "one,two");
    for (const auto& entry : fs::directory_iterator(copy.parent_path()))
        EXPECT_EQ(entry.path(), copy) << "beside the copy: " << entry.path();
    EXPECT_NO_THROW(call("get_backup_details", {{"backupId", record["id"]}}));
    EXPECT_NO_THROW(call("restore_backup", {{"backupId", record["id"]}}));  // still verifies
}

TEST_F(BackupRulesTest, AnAuthJsonThatIsNotUtf8IsBackedUpAndRestoredByteForByte) {
    const std::string damaged = "{\"OPENAI_API_KEY\": \"sk-\xff\xfe\"}\n";
    write_file(auth_path(), damaged);
    const Json record = backup();
    EXPECT_THAT(record["encryptedFiles"], ElementsAre("auth.json"));
    write_file(auth_path(), "{}\n");
    call("restore_backup", {{"backupId", record["id"]}});
    EXPECT_EQ(read_file(auth_path()), damaged);
}

// Another program holding the database locked makes the copy fail after its busy limit, not hang.
TEST_F(BackupRulesTest, TheDatabaseCopyGivesUpOnADatabaseThatStaysLocked) {
    const fs::path live = root_ / "locked.db";
    make_database(live, "one");
    SQLite::Database holder(live.string(), SQLite::OPEN_READWRITE);
    holder.exec("BEGIN EXCLUSIVE");
    holder.exec("INSERT INTO threads VALUES ('two')");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(copy_sqlite_database(live, root_ / "copy.db", std::chrono::milliseconds(50)), AppError);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
    holder.exec("ROLLBACK");
}

TEST_F(BackupRulesTest, ARestoreNeverWritesOutsideTheCodexHome) {
    const fs::path outside = root_ / "elsewhere" / "notes.txt";
    write_file(outside, "outside\n");
    write_file(config_path(), "model = \"before\"\n");
    const Json with_outside = backup("test", {outside});
    const Json missing_outside = backup("test", {root_ / "elsewhere" / "gone.txt"});
    write_file(config_path(), "model = \"now\"\n");
    write_file(outside, "changed\n");
    write_file(root_ / "elsewhere" / "gone.txt", "here\n");
    const auto names = backup_names();

    for (const Json& record : {with_outside, missing_outside}) {
        EXPECT_APP_ERROR(call("restore_backup", {{"backupId", record["id"]}}),
                         "backup external destination is outside the Codex home");
    }
    EXPECT_EQ(read_file(outside), "changed\n");
    EXPECT_EQ(read_file(root_ / "elsewhere" / "gone.txt"), "here\n");
    EXPECT_EQ(read_file(config_path()), "model = \"now\"\n");
    EXPECT_EQ(backup_names(), names);  // refused before its safety snapshot
}

TEST_F(BackupRulesTest, ALinkPlantedInsideTheHomeCannotLeadARestoreOut) {
    const fs::path folder = codex_home_ / "sessions";
    write_file(folder / "notes.txt", "kept\n");
    const Json record = backup("test", {folder / "notes.txt", folder / "gone.txt"});
    fs::remove_all(folder);
    const fs::path elsewhere = root_ / "elsewhere";
    write_file(elsewhere / "notes.txt", "outside\n");
    fs::create_directory_symlink(elsewhere, folder);

    EXPECT_APP_ERROR(call("restore_backup", {{"backupId", record["id"]}}),
                     "backup external destination is outside the Codex home");
    EXPECT_EQ(read_file(elsewhere / "notes.txt"), "outside\n");

    // Where a file was missing when the backup was taken, whatever stands there now and can't be
    // removed is left: the restore still puts back what it holds.
    fs::remove(folder);
    fs::create_directories(folder / "gone.txt");
    EXPECT_NO_THROW(call("restore_backup", {{"backupId", record["id"]}}));
    EXPECT_EQ(read_file(folder / "notes.txt"), "kept\n");
    EXPECT_TRUE(fs::is_directory(folder / "gone.txt"));
}

// A backup made by an earlier build, kept in the tree: every later build must still list, verify and
// restore it, since users' existing backups are in this format.
TEST_F(BackupRulesTest, ABackupFromAnEarlierBuildStillListsVerifiesAndRestores) {
    const fs::path fixture = fs::directory_iterator(source_dir() / "tests" / "backups" / "fixtures")->path();
    const fs::path home = "/tmp/harborlite-backup-fixture/codex";  // the configDir the record names
    fs::remove_all(home.parent_path());
    fs::copy(fixture, backups_dir() / fixture.filename(), fs::copy_options::recursive);

    const Json listed = call("list_backups");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["reason"], "save-provider-toml");
    EXPECT_NO_THROW(call("get_backup_details", {{"backupId", listed[0]["id"]}}));
    call("restore_backup", {{"backupId", listed[0]["id"]}});
    EXPECT_EQ(read_file(home / "config.toml"), read_file(fixture / "config.toml"));
    EXPECT_EQ(read_file(home / "online.md"), read_file(fixture / "online.md"));
    EXPECT_FALSE(fs::exists(home / "auth.json"));
    fs::remove_all(home.parent_path());
}

}  // namespace
}  // namespace hl::test
