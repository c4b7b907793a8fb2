/*
 * Tests of putting a backup's files back. The first test does a full restore through
 * restore_backup_files of a home whose backup also holds external files, one of them absent when
 * it was taken, and a database. The second test feeds restore_external_files one hand-made entry
 * at a time to show which entries it refuses before writing anything. Everything runs on the
 * CodexHomeTest fixture's files and engine paths.
 */
#include "backups/backup_restore.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

using RestoreTest = CodexHomeTest;

TEST_F(RestoreTest, PutsBackTheCodexHomeAndTheExternalsAsTheyWere) {
    write_file(codex_home_ / "config.toml", "model = \"old\"\n");
    write_file(codex_home_ / "auth.json", "{\"OPENAI_API_KEY\": \"sk-old\"}\n");
    const fs::path rollout = codex_home_ / "sessions" / "2026" / "rollout.jsonl";
    const fs::path database = codex_home_ / "state.db";
    const fs::path later = codex_home_ / "sessions" / "later.jsonl";
    write_file(rollout, "{\"model_provider\":\"old\"}\n");
    make_database(database, "old");
    // The backup names three externals. "later" does not exist yet, so it is recorded as missing.
    const Json record = backup("test", {rollout, later, database});

    // After the backup, each kind of change is made: a file is edited, one removed, one added, a
    // session folder removed, the missing external created and the database rewritten.
    write_file(codex_home_ / "config.toml", "model = \"new\"\n");
    fs::remove(codex_home_ / "auth.json");
    write_file(codex_home_ / "external-prompt.md", "added later\n");
    fs::remove_all(codex_home_ / "sessions" / "2026");
    write_file(later, "created later\n");
    make_database(database, "new");

    restore_backup_files(engine_->paths, backup_dir(record), backup_record_from_json(record), codex_home_);

    EXPECT_EQ(read_file(codex_home_ / "config.toml"), "model = \"old\"\n");
    EXPECT_EQ(read_file(codex_home_ / "auth.json"), "{\"OPENAI_API_KEY\": \"sk-old\"}\n");
    // Restoring removes what was absent when the backup was taken, both a home file
    // (external-prompt.md) and an external ("later").
    EXPECT_FALSE(fs::exists(codex_home_ / "external-prompt.md"));
    EXPECT_EQ(read_file(rollout), "{\"model_provider\":\"old\"}\n");
    EXPECT_FALSE(fs::exists(later));
    EXPECT_EQ(database_rows(database), "old");
}

TEST_F(RestoreTest, ExternalEntriesAreCheckedBeforeTheyAreWritten) {
    const fs::path target = root_ / "target.jsonl";
    write_file(target, "kept");
    // A backup copy is placed by hand under backup id "x", for entries that name it.
    write_file(engine_->paths.backups_dir / "x" / "external" / "0000-a", "copy");
    // Each call builds a record with id "x" and exactly one external entry.
    const auto restore = [&](const Json& entry) {
        restore_external_files(engine_->paths.backups_dir, backup_record_from_json({{"id", "x"}, {"externalFiles", {entry}}}),
                               engine_->paths.waits.copy_busy);
    };
    const std::string absolute = target.string();
    // An entry's "backup" must be a string path that stays inside the backup directory, and its
    // "source" must be present and absolute. The copy it names must exist as a file: "0001-b" is
    // absent and "external" is a directory.
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"backup", "../x/external/0000-a"}, {"source", absolute}}, "backup contains an unsafe external path"},
        {{{"backup", 5}, {"source", absolute}}, "backup contains an unsafe external path"},
        {{{"source", absolute}}, "backup contains an unsafe external path"},
        {{{"backup", "external/0000-a"}, {"source", "relative.jsonl"}}, "backup external destination must be absolute"},
        {{{"backup", "external/0000-a"}}, "backup external destination must be absolute"},
        {{{"backup", "external/0001-b"}, {"source", absolute}}, "backup external file is missing or unsafe"},
        {{{"backup", "external"}, {"source", absolute}}, "backup external file is missing or unsafe"},
    };
    for (const auto& c : cases) EXPECT_APP_ERROR(restore(c.first), c.second) << c.first;
    // No refused entry wrote anything to the target.
    EXPECT_EQ(read_file(target), "kept");

    // A file that is not a database is replaced whole through a new file, never rewritten in place.
    const ino_t inode_before = inode_of(target);
    // A leading "." component in the backup path is accepted.
    EXPECT_NO_THROW(restore({{"backup", "./external/0000-a"}, {"source", absolute}}));
    EXPECT_EQ(read_file(target), "copy");
    // A new inode shows the target was replaced by another file rather than written through.
    EXPECT_NE(inode_of(target), inode_before);
}

}  // namespace
}  // namespace hl::test
