// Restores driven through harborlite-invoke.
#include <gmock/gmock.h>

#include <functional>

#include "backups/backup_verify.h"
#include "backups/config_change_intent.h"
#include "platform/json_files.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

using RestoreInvokeTest = CodexHomeTest;

// The backup covers a config.toml with CRLF, a rollout containing a byte that is not valid UTF-8,
// and a SQLite database in WAL mode. All of them must come back exactly as they were.
TEST_F(RestoreInvokeTest, RestoreRoundTripGivesBackTheSameBytes) {
    const std::string config = "# kept\r\nmodel = \"gpt\"\n";
    const std::string auth = "{\n  \"OPENAI_API_KEY\": \"sk-old\"\n}\n";
    const std::string rollout_text = "{\"model_provider\":\"old\"}\n\xFF\n";
    write_file(codex_home_ / "config.toml", config);
    write_file(codex_home_ / "auth.json", auth);
    const fs::path rollout = codex_home_ / "sessions" / "rollout.jsonl";
    const fs::path database = codex_home_ / "state.db";
    write_file(rollout, rollout_text);
    make_database(database, "old");
    // WAL mode is set on the database before the backup is taken, and the restore is still
    // expected to bring back the "old" rows.
    SQLite::Database(database.string(), SQLite::OPEN_READWRITE).exec("PRAGMA journal_mode=WAL");
    const Json taken = backup("session-provider-sync", {rollout, database});

    // After the backup the home changes: the config is replaced, online.md is added, auth.json is
    // deleted, and the rollout and database hold "new".
    write_file(codex_home_ / "config.toml", "model = \"new\"\n");
    write_file(codex_home_ / "online.md", "new\n");
    fs::remove(codex_home_ / "auth.json");
    write_file(rollout, "{\"model_provider\":\"new\"}\n");
    make_database(database, "new");

    invoke_ok("restore_backup", {{"backupId", taken.at("id")}});
    EXPECT_EQ(read_file(codex_home_ / "config.toml"), config);
    EXPECT_EQ(read_file(codex_home_ / "auth.json"), auth);
    // online.md was not in the backup, so restoring removes it.
    EXPECT_FALSE(fs::exists(codex_home_ / "online.md"));
    EXPECT_EQ(read_file(rollout), rollout_text);
    EXPECT_EQ(database_rows(database), "old");
    // The backup's own files must still match their recorded hashes after the restore has read
    // them.
    EXPECT_NO_THROW(verify_backup_manifest(engine_->paths, backup_record_from_json(taken))) << "reading the copies back changed them";

    // The restore took a snapshot first, and restoring that one undoes the restore.
    const Json listed = invoke_ok("list_backups", Json::object());
    // Two backups are listed, the original and the snapshot the restore made; the snapshot comes
    // first.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].at("reason"), "pre-restore");
    // This time configDir is given, and it names the same home.
    invoke_ok("restore_backup", {{"backupId", listed[0].at("id")}, {"configDir", codex_home_.string()}});
    EXPECT_EQ(read_file(codex_home_ / "config.toml"), "model = \"new\"\n");
    EXPECT_EQ(read_file(codex_home_ / "online.md"), "new\n");
    // The snapshot had no auth.json, so undoing the restore deletes it again.
    EXPECT_FALSE(fs::exists(codex_home_ / "auth.json"));
    EXPECT_EQ(read_file(rollout), "{\"model_provider\":\"new\"}\n");
    EXPECT_EQ(database_rows(database), "new");
}

TEST_F(RestoreInvokeTest, TamperedBackupsAreRefusedBeforeAnythingIsWritten) {
    write_file(codex_home_ / "config.toml", "model = \"old\"\n");
    const Json taken = backup();
    write_file(codex_home_ / "config.toml", "model = \"new\"\n");
    const std::vector<std::string> before = backup_names();
    const Json arguments = {{"backupId", taken.at("id")}};

    Json record = taken;
    // Changing configDir breaks the manifest digest, so the restore stops at the record check.
    record["configDir"] = (root_ / "elsewhere").string();
    write_json_atomic(backup_dir(taken) / "metadata.json", record);
    EXPECT_EQ(invoke_error("restore_backup", arguments), "backup manifest integrity check failed");

    // With the record put back, a changed copy fails its file hash. The same check guards the
    // single-file restore.
    write_json_atomic(backup_dir(taken) / "metadata.json", taken);
    write_file(backup_dir(taken) / "config.toml", "model = \"evil\"\n");
    EXPECT_EQ(invoke_error("restore_backup", arguments), "backup file integrity check failed: config.toml");
    EXPECT_EQ(invoke_error("restore_backup_file", {{"backupId", taken.at("id")}, {"fileName", "config.toml"}}),
              "backup file integrity check failed: config.toml");

    // A record copied into another backup's directory is not that backup.
    fs::create_directories(engine_->paths.backups_dir / "20990101000000000000");
    write_json_atomic(engine_->paths.backups_dir / "20990101000000000000" / "metadata.json", taken);
    fs::create_directories(engine_->paths.backups_dir / "20990101000000000001");
    write_file(engine_->paths.backups_dir / "20990101000000000001" / "metadata.json", "{damaged");
    // An empty id, "..", an id with a slash and an unknown id all read as "backup not found".
    for (const Json& id : {Json(""), Json(".."), Json("a/b"), Json("20990101000000000002")})
        EXPECT_EQ(invoke_error("restore_backup", {{"backupId", id}}), "backup not found") << id;
    // The record copied here carries the original's id, which does not match its directory name.
    EXPECT_THAT(invoke_error("restore_backup", {{"backupId", "20990101000000000000"}}),
                ::testing::StartsWith("backup 20990101000000000000 can't be read: its record metadata.json names another backup ("));
    EXPECT_THAT(invoke_error("restore_backup", {{"backupId", "20990101000000000001"}}),
                ::testing::StartsWith("backup 20990101000000000001 can't be read: its record metadata.json can't be read: "));
    // No refusal made a pre-restore snapshot: the list is the old one plus the two directories
    // planted here.
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), {"20990101000000000000", "20990101000000000001"});
    EXPECT_EQ(backup_names(), expected);
    EXPECT_EQ(read_file(codex_home_ / "config.toml"), "model = \"new\"\n");
}

// The restore fails partway because the rollout's directory is a plain file. Everything it had
// already changed is put back to its state just before the restore.
TEST_F(RestoreInvokeTest, AFailedRestoreIsRolledBack) {
    write_file(codex_home_ / "config.toml", "model = \"old\"\n");
    const fs::path rollout = codex_home_ / "sessions" / "rollout.jsonl";
    write_file(rollout, "old\n");
    const Json taken = backup("session-provider-sync", {rollout});

    write_file(codex_home_ / "config.toml", "model = \"new\"\n");
    write_file(codex_home_ / "online.md", "new\n");
    fs::remove_all(codex_home_ / "sessions");
    write_file(codex_home_ / "sessions", "a file where the directory was");  // the rollout can't be written back

    EXPECT_THAT(invoke_error("restore_backup", {{"backupId", taken.at("id")}}),
                StartsWith("backup restore failed and was rolled back: "));
    EXPECT_EQ(read_file(codex_home_ / "config.toml"), "model = \"new\"\n");
    EXPECT_EQ(read_file(codex_home_ / "online.md"), "new\n");
    EXPECT_EQ(read_file(codex_home_ / "sessions"), "a file where the directory was");
}

// A file the restore can't change fails it with an error naming the file; the rollback has nothing to
// undo for a file still as it was, so nothing is left unsettled and every other operation goes on.
TEST_F(RestoreInvokeTest, AFileThatCantBeChangedFailsTheRestoreAndBlocksNothing) {
    struct Case {
        const char* label;
        std::function<void()> block;  // run after the backup: makes one managed file unchangeable
        std::string file;
        std::string error;
    };
    // Each case blocks one file: auth.json by becoming a non-empty directory, and config.toml by
    // becoming read-only.
    const std::vector<Case> cases = {
        // The backup has no auth.json, so the restore must remove it; a directory can't be unlinked.
        {"directory", [&] { write_file(codex_home_ / "auth.json" / "inside", "x"); }, "auth.json", "Is a directory (os error 21)"},
        {"read-only", [&] { fs::permissions(codex_home_ / "config.toml", fs::perms::owner_read); }, "config.toml",
         "Permission denied (os error 13)"},
    };
    for (const Case& c : cases) {
        fs::remove_all(codex_home_);
        write_file(codex_home_ / "config.toml", "model = \"old\"\n");
        const Json taken = backup("test", {});
        write_file(codex_home_ / "config.toml", "model = \"new\"\n");
        c.block();

        // The error is the rollback prefix, then the full path of the blocked file, then the
        // operating system's message.
        EXPECT_EQ(invoke_error("restore_backup", {{"backupId", taken.at("id")}}),
                  "backup restore failed and was rolled back: " + (codex_home_ / c.file).string() + ": " + c.error) << c.label;
        EXPECT_EQ(read_file(codex_home_ / "config.toml"), "model = \"new\"\n") << c.label;
        // No pending change is left behind, and an unrelated setting still saves.
        EXPECT_FALSE(fs::exists(home_.data_dir() / "pending-change.json")) << c.label;
        EXPECT_EQ(invoke_ok("set_backup_limit", {{"limit", 30}})["backupLimit"], 30) << c.label;
        // Owner write access is given back so the next case can rewrite config.toml.
        fs::permissions(codex_home_ / "config.toml", fs::perms::owner_all);
    }
}

// A change a crash left that can't be undone is named for what it is, shown in the start-up
// diagnostics, and blocks only the changes of Codex's files.
TEST_F(RestoreInvokeTest, AChangeThatCantBeUndoneIsNamedAndBlocksOnlyWhatItMust) {
    write_file(codex_home_ / "config.toml", "model = \"old\"\n");
    const Json snapshot = backup("pre-restore", {});
    // Left by a restore killed once it had written config.toml.
    const PairDigests before = current_pair_digests(codex_home_);
    // The intent records the digests before the write and the expected digests after it:
    // config.toml as "half" and no auth.json.
    const PairDigests after = pair_digests_of("model = \"half\"\n", std::nullopt);
    { ConfigChangeIntent left(engine().paths, {"restore-backup", codex_home_, snapshot.at("id").get<std::string>(), before, after, "", false}); }
    write_file(codex_home_ / "config.toml", "model = \"half\"\n");
    // Making config.toml read-only keeps the settle from changing it, so the change stays
    // unsettled.
    fs::permissions(codex_home_ / "config.toml", fs::perms::owner_read);

    const std::string problem = "an unfinished restore of " + codex_home_.string() + " could not be settled: " +
                                (codex_home_ / "config.toml").string() +
                                ": Permission denied (os error 13); it is settled at a later start";
    // Settings unrelated to Codex's files still save.
    EXPECT_EQ(invoke_ok("set_backup_limit", {{"limit", 30}})["backupLimit"], 30);
    // A change to Codex's files is blocked, with the same message that start-up diagnostics
    // report.
    EXPECT_EQ(invoke_error("save_provider_toml_config", {{"input", {{"configText", "model = \"x\"\n"}}}}), problem);
    const Json checks = invoke_ok("get_startup_diagnostics")["checks"];
    EXPECT_EQ(checks.back(), (Json{{"id", "unfinished-change"}, {"ok", false}, {"message", problem}, {"severity", "warning"}}));

    fs::permissions(codex_home_ / "config.toml", fs::perms::owner_all);  // the user mends it: the next change settles it
    // Once the file is writable again, this save first settles the old change and then writes its
    // own text.
    invoke_ok("save_provider_toml_config", {{"input", {{"configText", "model = \"x\"\n"}}}});
    EXPECT_EQ(read_file(codex_home_ / "config.toml"), "model = \"x\"\n");
    EXPECT_FALSE(fs::exists(home_.data_dir() / "pending-change.json"));
}

// What a settle kept is said once, by the next answer about the home: after a start that died before
// answering anything, the first read of the state; when the settle runs before a change, that change's.
TEST_F(RestoreInvokeTest, WhatASettleKeptIsInTheNextAnswerOnce) {
    // This recreates a killed restore whose config.toml was then edited by hand, so it matches
    // neither recorded digest.
    const auto left_by_a_killed_restore = [&] {
        write_file(codex_home_ / "config.toml", "model = \"old\"\n");
        const Json snapshot = backup("pre-restore", {});
        const PairDigests before = current_pair_digests(codex_home_);
        const PairDigests after = pair_digests_of("model = \"half\"\n", std::nullopt);
        { ConfigChangeIntent left(engine().paths, {"restore-backup", codex_home_, snapshot.at("id").get<std::string>(), before, after, "", true}); }
        write_file(codex_home_ / "config.toml", "model = \"half\"\n# added by hand\n");
    };
    const std::string kept = "config.toml in " + codex_home_.string() + " changed after an interrupted restore; kept";

    left_by_a_killed_restore();
    // The settle runs at start, before any answer has been sent.
    tidy_after_start(engine().paths);
    const Json first = invoke_ok("get_codex_state");
    // The first state read carries the note, and the next read does not.
    ASSERT_EQ(first.value("interruptedChanges", Json::array()).size(), 1u) << first.dump();
    EXPECT_THAT(first["interruptedChanges"][0].get<std::string>(), StartsWith(kept));
    EXPECT_FALSE(invoke_ok("get_codex_state").contains("interruptedChanges"));
    // Because of the hand edit, the settle kept the file as it was.
    EXPECT_EQ(read_file(codex_home_ / "config.toml"), "model = \"half\"\n# added by hand\n");

    left_by_a_killed_restore();
    // When no start-time settle ran, the settle happens before this save, and the note comes in
    // the save's answer.
    const Json saved = invoke_ok("save_provider_toml_config", {{"input", {{"configText", "model = \"x\"\n"}}}});
    ASSERT_EQ(saved.value("interruptedChanges", Json::array()).size(), 1u) << saved.dump();
    EXPECT_THAT(saved["interruptedChanges"][0].get<std::string>(), StartsWith(kept));
    EXPECT_FALSE(invoke_ok("get_codex_state").contains("interruptedChanges"));
}

TEST_F(RestoreInvokeTest, OneFileIsRestoredOnItsOwn) {
    write_file(codex_home_ / "config.toml", "model = \"old\"\n");
    write_file(codex_home_ / "auth.json", "{\"OPENAI_API_KEY\": \"sk-old\"}");
    const Json taken = backup();
    write_file(codex_home_ / "config.toml", "model = \"new\"\n");
    write_file(codex_home_ / "auth.json", "{\"OPENAI_API_KEY\": \"sk-new\"}");
    const std::vector<std::string> before = backup_names();

    // online.md is not in this backup.
    EXPECT_EQ(invoke_error("restore_backup_file", {{"backupId", taken.at("id")}, {"fileName", "online.md"}}),
              "backup file not found");
    // configDir names another home than the one the backup was taken from.
    EXPECT_EQ(invoke_error("restore_backup_file", {{"backupId", taken.at("id")}, {"fileName", "auth.json"},
                                                   {"configDir", (root_ / "elsewhere").string()}}),
              "backup belongs to a different CODEX_HOME");
    // Neither refusal made a snapshot.
    EXPECT_EQ(backup_names(), before);

    // A fileName with a directory part still restores auth.json into the home itself.
    invoke_ok("restore_backup_file", {{"backupId", taken.at("id")}, {"fileName", "sub/auth.json"}});
    EXPECT_EQ(read_file(codex_home_ / "auth.json"), "{\"OPENAI_API_KEY\": \"sk-old\"}");
    EXPECT_EQ(read_file(codex_home_ / "config.toml"), "model = \"new\"\n");
    const Json listed = invoke_ok("list_backups", Json::object());
    ASSERT_EQ(listed.size(), 2u);
    // A snapshot is taken before a single-file restore, under its own reason.
    EXPECT_EQ(listed[0].at("reason"), "pre-single-file-restore");
}

// One file of the pair restored beside the other as it is: a key stays only beside a config.toml that
// sends it to the host it was written for (the present key beside a restored config.toml, the backup's
// beside the present one), anything else in auth.json stays, and the answer says what was taken out.
TEST_F(RestoreInvokeTest, OneFileOfThePairKeepsEachKeyToItsHost) {
    const auto provider_at = [](const std::string& url) {
        return "model = \"m\"\nmodel_provider = \"p\"\n[model_providers.p]\nbase_url = \"" + url + "\"\nrequires_openai_auth = true\n";
    };
    const std::string old_auth = "{\"OPENAI_API_KEY\": \"sk-old\", \"last_refresh\": \"then\"}";
    const std::string new_auth = "{\"OPENAI_API_KEY\": \"sk-new\", \"last_refresh\": \"now\"}";
    struct Case {
        const char* file;
        std::string new_host;
        // Holds only the members expected in auth.json afterwards; null means auth.json as it was
        // just before the restore.
        Json auth_after;  // null: auth.json as it was before the restore
        bool taken_out;
    };
    // Restoring config.toml points Codex back at old.test while sk-new sits beside it, and
    // restoring auth.json puts sk-old beside new.test. In both cases the key is taken out and
    // last_refresh stays. With old.test/v2 the origin is the same, so both keys stay.
    const Case cases[] = {
        {"config.toml", "https://new.test/v1", {{"last_refresh", "now"}}, true},
        {"auth.json", "https://new.test/v1", {{"last_refresh", "then"}}, true},
        {"config.toml", "https://old.test/v2", nullptr, false},
        {"auth.json", "https://old.test/v2", Json::parse(old_auth), false},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.file) + " with " + c.new_host;
        write_file(codex_home_ / "config.toml", provider_at("https://old.test/v1"));
        write_file(codex_home_ / "auth.json", old_auth);
        const Json taken = backup();
        write_file(codex_home_ / "config.toml", provider_at(c.new_host));
        write_file(codex_home_ / "auth.json", new_auth);

        const Json answer = invoke_ok("restore_backup_file", {{"backupId", taken.at("id")}, {"fileName", c.file}});

        // The restored file matches the backup, and the other file is as it was before the restore
        // apart from any key taken out.
        const std::string config = std::string(c.file) == "config.toml" ? provider_at("https://old.test/v1") : provider_at(c.new_host);
        EXPECT_EQ(read_file(codex_home_ / "config.toml"), config) << label;
        EXPECT_EQ(Json::parse(read_file(codex_home_ / "auth.json")), c.auth_after.is_null() ? Json::parse(new_auth) : c.auth_after) << label;
        // apiKeyTakenOut appears in the answer only when a key was removed.
        EXPECT_EQ(answer.contains("apiKeyTakenOut"), c.taken_out) << label << ": " << answer.dump();
    }
}

// An OpenAI key beside a relay that asks for no OpenAI auth is sent to OpenAI alone: a config.toml
// restored beside it whose table at the relay's origin asks for it doesn't start sending it there.
TEST_F(RestoreInvokeTest, AKeyOfOpenAiIsNotSentToARestoredTableAtTheRelaysOrigin) {
    // Builds a relay table at the given path, asking or not asking for OpenAI auth.
    const auto relay = [](const std::string& path, bool asks) {
        return "model = \"m\"\nmodel_provider = \"p\"\n[model_providers.p]\nbase_url = \"https://relay.test" + path +
               "\"\nrequires_openai_auth = " + (asks ? "true" : "false") + "\n";
    };
    const std::string openai_key = "{\"OPENAI_API_KEY\": \"sk-openai\"}";
    // In the backup the relay table asks. Now it does not, so the key is sent only to the built-in
    // OpenAI provider.
    write_file(codex_home_ / "config.toml", relay("/other", true));
    write_file(codex_home_ / "auth.json", openai_key);
    const Json taken = backup();
    write_file(codex_home_ / "config.toml", relay("/v1", false));

    const Json answer = invoke_ok("restore_backup_file", {{"backupId", taken.at("id")}, {"fileName", "config.toml"}});
    // The restored table comes back with requires_openai_auth set to false, not to the backup's
    // true, and the key stays in auth.json.
    EXPECT_EQ(read_file(codex_home_ / "config.toml"), relay("/other", false));
    EXPECT_EQ(read_file(codex_home_ / "auth.json"), openai_key);
    // The answer's credential notes report that flag change.
    EXPECT_THAT(answer.value("credentialNotes", Json::array()).dump(), ::testing::HasSubstr("requires_openai_auth = false"));
}

}  // namespace
}  // namespace hl::test
