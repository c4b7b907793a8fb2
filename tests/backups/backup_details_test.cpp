/*
 * Tests the backup details and note commands against a temporary Codex home, mostly through
 * run_operation on the fixture's engine_, as the page would call them. It covers the line preview
 * between current and backed-up text, the per-file comparison with its hashes and masked diff, a
 * tampered backup that is refused while its note can still change, compactly written records, and
 * the note's length limit with its effect on the sealed manifest.
 */
#include <gmock/gmock.h>

#include "backups/backup_details.h"
#include "lib/operation_table.h"
#include "backups/backup_verify.h"
#include "platform/files.h"
#include "support/codex_home_fixture.h"
#include "util/hashing.h"
#include "util/json_text.h"

namespace hl::test {
namespace {

using ::testing::ElementsAre;
using Lines = std::vector<std::string>;

TEST(PreviewAgainstBackup, ShowsTheBeginningOfBothTexts) {
    EXPECT_EQ(preview_against_backup("same\n", "same\n"), Lines{});
    // "\r\n" counts as one line break, so the backup gives +a and +b; an empty current text adds
    // no "-" lines.
    EXPECT_EQ(preview_against_backup("", "a\r\nb\n"), (Lines{"--- current", "+++ backup", "+a", "+b"}));
    // A lone trailing "\r" stays part of the line ("-y\r"), and a backup of just "\n" is one empty
    // line, shown as "+".
    EXPECT_EQ(preview_against_backup("x\r\ny\r", "\n"), (Lines{"--- current", "+++ backup", "-x", "-y\r", "+"}));

    std::string current, saved;
    for (int i = 0; i < 300; ++i) {
        current += "c" + std::to_string(i) + "\n";
        saved += "b" + std::to_string(i) + "\n";
    }
    const Lines lines = preview_against_backup(current, saved);
    // Each side is cut to its first 199 lines: 2 headers + 199 removed (c0..c198) + 199 added
    // (b0..b198) = 400.
    ASSERT_EQ(lines.size(), 400u);
    EXPECT_EQ(lines[2], "-c0");
    EXPECT_EQ(lines[200], "-c198");
    EXPECT_EQ(lines[201], "+b0");
    EXPECT_EQ(lines[399], "+b198");
}

using BackupDetailsTest = CodexHomeTest;

TEST_F(BackupDetailsTest, ComparesEachFileWithTheCodexHome) {
    const std::string auth = "{\n  \"OPENAI_API_KEY\": \"sk-proj-0123456789abcdef\"\n}\n";
    write_file(codex_home_ / "auth.json", auth);
    write_file(codex_home_ / "config.toml", "model = \"a\"\n");
    write_file(codex_home_ / "online.md", "online\n");
    const Json record = backup();
    write_file(codex_home_ / "auth.json", "{\n  \"OPENAI_API_KEY\": \"sk-live-fedcba9876543210\"\n}\n");
    fs::remove(codex_home_ / "online.md");

    const Json details = run_operation(*engine_, "get_backup_details", {{"backupId", record["id"]}});
    EXPECT_EQ(details.at("metadata"), record);
    const Json& files = details.at("files");
    // The order is config.toml, auth.json, then online.md; the indexes below rely on it.
    ASSERT_EQ(files.size(), 3u);

    const Json& config = files[0];
    EXPECT_EQ(config.at("name"), "config.toml");
    EXPECT_EQ(config.at("changed"), false);
    EXPECT_EQ(config.at("currentHash"), config.at("backupHash"));
    EXPECT_EQ(config.at("diff"), Json::array());

    // Hashes are exact; the values in the preview are not shown in clear.
    const Json& key = files[1];
    EXPECT_EQ(key.at("name"), "auth.json");
    EXPECT_EQ(key.at("backupHash"), sha256_hex(auth));
    EXPECT_EQ(key.at("currentHash"), sha256_file_hex(codex_home_ / "auth.json"));
    EXPECT_EQ(key.at("changed"), true);
    // "-" lines are the current file and "+" lines the backup; each value keeps its first three
    // and last four characters around an ellipsis, while the hashes above cover the real bytes.
    EXPECT_EQ(key.at("diff"), Json({"--- current", "+++ backup", "-{", "-  \"OPENAI_API_KEY\": \"sk-…3210\"", "-}", "+{",
                                    "+  \"OPENAI_API_KEY\": \"sk-…cdef\"", "+}"}));

    const Json& gone = files[2];
    // The file deleted from the Codex home has a null currentHash, and its whole backup text shows
    // as added lines.
    EXPECT_EQ(gone.at("currentHash"), nullptr);
    EXPECT_EQ(gone.at("changed"), true);
    EXPECT_EQ(gone.at("diff"), Json({"--- current", "+++ backup", "+online"}));
}

TEST_F(BackupDetailsTest, TamperedBackupIsRefusedButItsNoteCanChange) {
    write_file(codex_home_ / "config.toml", "model = \"a\"\n");
    const Json record = backup();
    write_file(backup_dir(record) / "config.toml", "model = \"b\"\n");
    const Json arguments = {{"backupId", record["id"]}, {"note", "before the upgrade"}};
    // Only reading the details checks the files' integrity; the note update below still succeeds
    // on the same tampered backup.
    EXPECT_APP_ERROR(run_operation(*engine_, "get_backup_details", {{"backupId", record["id"]}}),
                     "backup file integrity check failed: config.toml");
    EXPECT_EQ(run_operation(*engine_, "update_backup_note", arguments).at("note"), "before the upgrade");
    EXPECT_EQ(stored_record(record).at("note"), "before the upgrade");
}

// Records an earlier build wrote compact, one file a line, read and verify as the pretty ones do.
TEST_F(BackupDetailsTest, ACompactRecordStillReads) {
    write_file(codex_home_ / "config.toml", "model = \"a\"\n");
    const Json record = backup();
    std::string compact = json_compact(record);
    // After each `","` a newline goes in before the next quote, spreading the compact record over
    // lines.
    for (std::size_t at = 0; (at = compact.find("\",\"", at)) != std::string::npos; at += 3) compact.replace(at, 3, "\",\n\"");
    write_file(backup_dir(record) / "metadata.json", compact + "\n");
    EXPECT_NO_THROW(run_operation(*engine_, "get_backup_details", {{"backupId", record["id"]}}));
    EXPECT_EQ(run_operation(*engine_, "update_backup_note", {{"backupId", record["id"]}, {"note", "n"}}).at("note"), "n");
    // The manifest still verifies after the note change on the rewritten record.
    EXPECT_NO_THROW(verify_backup_manifest(engine_->paths, backup_record_from_json(stored_record(record))));
}

TEST_F(BackupDetailsTest, NoteIsCutToFiveHundredCharactersAndKeepsTheSeal) {
    const Json record = backup();
    std::string long_note;
    // "é" is two bytes in UTF-8, so 600 of them are 1200 bytes; cut to 500 characters they are
    // 1000 bytes, so the limit counts characters.
    for (int i = 0; i < 600; ++i) long_note += "é";
    const Json updated = run_operation(*engine_, "update_backup_note", {{"backupId", record["id"]}, {"note", long_note}});
    EXPECT_EQ(updated.at("note").get<std::string>().size(), 1000u);
    EXPECT_EQ(stored_record(record), updated);
    EXPECT_NO_THROW(verify_backup_manifest(engine_->paths, backup_record_from_json(updated)));

    // A null note and a missing note both clear it to "", while an integer is refused with a type
    // error.
    EXPECT_EQ(run_operation(*engine_, "update_backup_note", {{"backupId", record["id"]}, {"note", nullptr}}).at("note"), "");
    EXPECT_APP_ERROR(run_operation(*engine_, "update_backup_note", {{"backupId", record["id"]}, {"note", 5}}),
                     "note: invalid type: integer `5`, expected a string");
    EXPECT_EQ(run_operation(*engine_, "update_backup_note", {{"backupId", record["id"]}}).at("note"), "");
}

}  // namespace
}  // namespace hl::test
