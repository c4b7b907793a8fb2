/*
 * These tests check the snapshot step, which copies Codex's managed files from the home and a
 * given list of external files into a backup directory named by local time, then writes a
 * metadata.json record. The fixture supplies codex_home_, root_ and the backup/backup_dir helpers.
 * The record lists the copied, encrypted, external and missing files, the SHA-256 hash of each
 * stored file, and a manifest digest. The digest covers eleven members, leaving out the note and
 * the digest itself. Further cases cover how external copies are named and how paths that are not
 * valid UTF-8 are handled.
 */
#include <sys/stat.h>

#include <set>

#include <gmock/gmock.h>

#include "backups/backup_record.h"
#include "platform/clock.h"
#include "storage/key_protection.h"
#include "support/codex_home_fixture.h"
#include "support/scoped_env.h"
#include "util/hashing.h"
#include "util/json_text.h"
#include "platform/files.h"

namespace hl::test {
namespace {

using BackupTest = CodexHomeTest;

using ::testing::ElementsAre;

// Collects an object's member names so a test can compare them as a set, in any order.
std::set<std::string> keys_of(const Json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

TEST_F(BackupTest, SnapshotCopiesManagedAndExternalFilesAndSealsTheRecord) {
    write_file(codex_home_ / "config.toml", "model = \"m\"\n");
    write_file(codex_home_ / "auth.json", R"({"OPENAI_API_KEY": "sk-secret"})");
    write_file(codex_home_ / "online.md", "online\n");
    fs::create_directories(codex_home_ / "external-prompt.md");  // a directory counts as missing
    // Sources whose text needs escapes in the manifest: the digest is over the escaped text.
    const fs::path sessions = root_ / "sessions \"\xC3\xA9\"\\";
    write_file(sessions / "a" / "rollout.jsonl", "{}\n");
    make_database(sessions / "b" / "rollout.jsonl", "t1");  // same name, told apart by the index
    write_file(sessions / "short.db", std::string("SQLite format 3", 15));

    // The name sorts by local time to the microsecond; the record's time is UTC.
    ScopedTimeZone zone("Asia/Kathmandu");
    // Kathmandu is UTC+5:45, so 20:30:41.123456 UTC becomes 02:15:41.123456 on the next local day.
    // That local time forms the id 20261213021541123456, while createdAt stays in UTC.
    platform::FixedWallClock clock(platform::WallClock::time_point(std::chrono::microseconds(1'797'107'441'123'456)));
    // External copies take their index from their position in this list. The missing source at
    // position 1 leaves 0001 unused, and the two rollout.jsonl copies are told apart as 0000 and
    // 0002.
    const Json record = backup("switch-provider", {sessions / "a" / "rollout.jsonl", sessions / "missing.jsonl",
                                                   sessions / "b" / "rollout.jsonl", sessions / "short.db"});
    const fs::path dir = backup_dir(record);

    EXPECT_EQ(record.at("id"), "20261213021541123456");
    EXPECT_EQ(dir.filename(), record.at("id").get<std::string>());
    EXPECT_EQ(record.at("createdAt"), "2026-12-12T20:30:41.123456Z");
    EXPECT_EQ(record.at("configDir"), codex_home_.string());
    EXPECT_EQ(record.at("reason"), "switch-provider");
    EXPECT_EQ(record.at("managedBy"), "Harborlite");
    EXPECT_EQ(record.at("manifestVersion"), 3);
    EXPECT_EQ(record.at("note"), "");
    EXPECT_EQ(record.size(), 13u);
    EXPECT_EQ(record.at("files"), Json({"config.toml", "auth.json", "online.md"}));
    // auth.json is listed in files under its plain name, but what is stored is auth.json.dpapi.
    EXPECT_EQ(record.at("encryptedFiles"), Json({"auth.json"}));
    EXPECT_EQ(record.at("externalMissing"), Json({(sessions / "missing.jsonl").string()}));
    EXPECT_EQ(record.at("externalFiles"),
              Json({{{"backup", "external/0000-rollout.jsonl"}, {"source", (sessions / "a" / "rollout.jsonl").string()}},
                    {{"backup", "external/0002-rollout.jsonl"}, {"source", (sessions / "b" / "rollout.jsonl").string()}},
                    {{"backup", "external/0003-short.db"}, {"source", (sessions / "short.db").string()}}}));
    // The seal stored in the record matches the digest computed again from the record's members.
    EXPECT_EQ(record.at("manifestDigest"), backup_manifest_digest(record));

    // auth.json is kept only in protected form, and the hash covers what is stored.
    EXPECT_FALSE(fs::exists(dir / "auth.json"));
    EXPECT_EQ(unprotect_provider_key(read_file(dir / "auth.json.dpapi")), R"({"OPENAI_API_KEY": "sk-secret"})");
    EXPECT_EQ(keys_of(record.at("fileHashes")),
              (std::set<std::string>{"auth.json.dpapi", "config.toml", "online.md", "external/0000-rollout.jsonl",
                                     "external/0002-rollout.jsonl", "external/0003-short.db"}));
    // Every hash is recomputed from the bytes in the backup directory, including the protected
    // auth.json copy.
    for (const auto& [key, hash] : record.at("fileHashes").items()) EXPECT_EQ(hash, sha256_file_hex(dir / key)) << key;

    EXPECT_EQ(read_file(dir / "config.toml"), "model = \"m\"\n");
    EXPECT_EQ(database_rows(dir / "external/0002-rollout.jsonl"), "t1");
    EXPECT_EQ(read_file(dir / "external/0003-short.db"), std::string("SQLite format 3", 15));
    EXPECT_EQ(stored_record(record), record);
    // The form of every JSON file of the program, though it is written piece by piece.
    EXPECT_EQ(read_file(dir / "metadata.json"), json_pretty(record) + "\n");

    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    // Only the owner may read, write or enter the backup directory.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// With nothing to copy, the directory holds only metadata.json and the lists stay empty.
TEST_F(BackupTest, EmptyCodexHomeGivesARecordAlone) {
    const Json record = backup();
    EXPECT_EQ(read_file(backup_dir(record) / "metadata.json"), json_pretty(record) + "\n");
    EXPECT_EQ(record.at("files"), Json::array());
    EXPECT_EQ(record.at("encryptedFiles"), Json::array());
    EXPECT_EQ(record.at("fileHashes"), Json::object());
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(backup_dir(record))) entries.push_back(entry.path().filename());
    EXPECT_THAT(entries, ElementsAre("metadata.json"));
}

TEST_F(BackupTest, UnusableExternalNamesFallBackToStateDb) {
    // A backslash in the source name makes it unusable as a copy name, so the copy is stored as
    // "state.db" behind its index.
    const fs::path odd = root_ / "odd\\name.jsonl";
    write_file(odd, "x");
    const Json record = backup("test", {odd});
    EXPECT_EQ(record.at("externalFiles")[0].at("backup"), "external/0000-state.db");
}

TEST_F(BackupTest, InvalidUtf8PathsAreRefusedOrReplaced) {
    const fs::path bad = root_ / "bad\xFFname";
    // A source that is absent is listed as missing, with each invalid byte shown as U+FFFD. One
    // that exists is refused, because it would have to be copied.
    EXPECT_EQ(backup("test", {bad}).at("externalMissing"), Json({(root_ / "bad\xEF\xBF\xBDname").string()}));
    write_file(bad, "x");
    EXPECT_APP_ERROR(backup("test", {bad}), "path contains invalid UTF-8 characters");
}

TEST(BackupManifestDigest, SealsElevenMembersAndNotTheNote) {
    const Json record = {{"manifestVersion", 3}, {"id", "1"},          {"createdAt", "c"}, {"reason", "r"},
                         {"configDir", "/h"},    {"files", {"x"}},     {"externalFiles", Json::array()},
                         {"externalMissing", Json::array()},           {"encryptedFiles", Json::array()},
                         {"fileHashes", {{"x", "h"}}},                 {"managedBy", "Harborlite"},
                         {"note", "n"},          {"manifestDigest", "d"}};
    // The sealed text is compact JSON with keys in sorted order, covering the eleven members other
    // than note and manifestDigest.
    const std::string canonical =
        R"({"configDir":"/h","createdAt":"c","encryptedFiles":[],"externalFiles":[],"externalMissing":[],)"
        R"("fileHashes":{"x":"h"},"files":["x"],"id":"1","managedBy":"Harborlite","manifestVersion":3,"reason":"r"})";
    EXPECT_EQ(backup_manifest_digest(record), sha256_hex(canonical));

    Json other = record;
    other["note"] = "changed";
    other["extra"] = true;
    other["manifestDigest"] = "x";
    // Changing the note, adding an unknown member or changing the stored digest leaves the seal as
    // it was.
    EXPECT_EQ(backup_manifest_digest(other), backup_manifest_digest(record));

    // Removing any one sealed member turns its value into null in the sealed text, so the digest
    // changes.
    for (const auto& [key, value] : record.items()) {
        if (key == "note" || key == "manifestDigest") continue;
        Json changed = record;
        changed.erase(key);
        EXPECT_NE(backup_manifest_digest(changed), backup_manifest_digest(record)) << key;
    }
    // For input that is not an object, every sealed member reads as null.
    EXPECT_EQ(backup_manifest_digest(Json::array()),
              sha256_hex(R"({"configDir":null,"createdAt":null,"encryptedFiles":null,"externalFiles":null,)"
                         R"("externalMissing":null,"fileHashes":null,"files":null,"id":null,"managedBy":null,)"
                         R"("manifestVersion":null,"reason":null})"));
}

}  // namespace
}  // namespace hl::test
