/*
 * Tests of backup verification: the manifest digest sealed over a record, legacy records without
 * one, the per-file hash list, resolving which configDir a backup may go back into, reading single
 * files back, including auth.json stored in protected form, and collecting file names from a
 * record. Each VerifyTest starts from a fresh backup of a home holding config.toml. resealed swaps
 * the hash list and recomputes the digest, so only the hash checks decide the outcome.
 */
#include <gmock/gmock.h>

#include "backups/backup_record.h"
#include "backups/backup_verify.h"
#include "platform/files.h"
#include "support/codex_home_fixture.h"
#include "util/hashing.h"

namespace hl::test {
namespace {

class VerifyTest : public CodexHomeTest {
protected:
    void SetUp() override {
        CodexHomeTest::SetUp();
        // config.toml exists before the snapshot, so the backup holds a file whose hash can be
        // checked.
        write_file(codex_home_ / "config.toml", "model = \"m\"\n");
        record_ = backup();
    }
    // The record with its hash manifest replaced and the digest made to match again.
    Json resealed(Json hashes) const {
        Json record = record_;
        record["fileHashes"] = std::move(hashes);
        // Recomputing the digest after swapping fileHashes keeps the digest check passing.
        record["manifestDigest"] = backup_manifest_digest(record);
        return record;
    }
    // Read at the door, as metadata.json would be: the seal is decided over the JSON as it stands.
    void verify(const Json& record) const { verify_backup_manifest(engine_->paths, backup_record_from_json(record)); }
    // The record JSON that backup() returned in SetUp.
    Json record_;
};

TEST_F(VerifyTest, DigestCoversTheRecordButNotTheNote) {
    EXPECT_NO_THROW(verify(record_));
    Json noted = record_;
    noted["note"] = "kept before the upgrade";
    noted["extra"] = 1;
    // The note and unknown keys are outside the digest, so changing them keeps the seal.
    EXPECT_NO_THROW(verify(noted));

    // Changing a sealed field, or making the digest empty or a number, breaks the seal.
    const std::vector<std::pair<std::string, Json>> tampering = {
        {"reason", "other"}, {"createdAt", "2020-01-01T00:00:00.000000Z"}, {"files", Json::array()},
        {"manifestDigest", ""}, {"manifestDigest", 5},
    };
    for (const auto& [key, value] : tampering) {
        Json changed = record_;
        changed[key] = value;
        EXPECT_APP_ERROR(verify(changed), "backup manifest integrity check failed") << key;
    }
    Json upper = record_;
    std::string digest = upper["manifestDigest"];
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper["manifestDigest"] = digest;
    // The digest comparison is case-sensitive: the same hex digest in upper case fails.
    EXPECT_APP_ERROR(verify(upper), "backup manifest integrity check failed");
    Json missing = record_;
    missing.erase("manifestDigest");
    // A record without its digest fails the integrity check, not the legacy rule.
    EXPECT_APP_ERROR(verify(missing), "backup manifest integrity check failed");
}

TEST_F(VerifyTest, LegacyRecordsPassOnlyWithoutExternals) {
    // No error text: the record verifies.
    const std::vector<std::pair<Json, std::optional<std::string>>> cases = {
        {{{"manifestVersion", "3"}}, std::nullopt},
        {{{"manifestVersion", 2}, {"externalFiles", Json::array()}, {"externalMissing", Json::array()}}, std::nullopt},
        {{{"manifestVersion", 3.0}, {"files", {"config.toml"}}}, std::nullopt},
        {{{"externalFiles", {{{"source", "/a"}, {"backup", "external/0000-a"}}}}},
         "legacy session backup has no integrity manifest"},
        {{{"externalMissing", {"/a"}}}, "legacy session backup has no integrity manifest"},
        {{{"manifestVersion", 3}}, "backup manifest integrity check failed"},
    };
    for (const auto& c : cases) {
        if (c.second) EXPECT_APP_ERROR(verify(c.first), *c.second) << c.first;
        else EXPECT_NO_THROW(verify(c.first)) << c.first;
    }
}

TEST_F(VerifyTest, EveryHashedFileIsChecked) {
    const std::string hash = sha256_file_hex(backup_dir(record_) / "config.toml");
    std::string upper = hash;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "sub" is a directory, so hashing it as a file fails.
    fs::create_directories(backup_dir(record_) / "sub");

    // No error text: the manifest verifies.
    const std::vector<std::pair<Json, std::optional<std::string>>> cases = {
        {{{"./config.toml", hash}}, std::nullopt},
        {Json::object(), std::nullopt},
        {{{"config.toml", upper}}, "backup file integrity check failed: config.toml"},
        {{{"config.toml", 1}}, "backup file integrity check failed: config.toml"},
        {{{"sub", hash}}, "backup file integrity check failed: sub"},
        {{{"gone.toml", hash}}, "backup file integrity check failed: gone.toml"},
        {{{"../config.toml", hash}}, "backup hash manifest contains an unsafe path"},
        {{{"/config.toml", hash}}, "backup hash manifest contains an unsafe path"},
        {{{"C:config.toml", hash}}, "backup hash manifest contains an unsafe path"},
        {{{"sub\\config.toml", hash}}, "backup hash manifest contains an unsafe path"},
        {{{"", hash}}, "backup hash manifest contains an unsafe path"},
    };
    for (const auto& c : cases) {
        if (c.second) EXPECT_APP_ERROR(verify(resealed(c.first)), *c.second) << c.first;
        else EXPECT_NO_THROW(verify(resealed(c.first))) << c.first;
    }

    write_file(backup_dir(record_) / "config.toml", "model = \"tampered\"\n");
    // Editing the stored copy after the backup fails the untouched record on that file.
    EXPECT_APP_ERROR(verify(record_), "backup file integrity check failed: config.toml");
}

TEST_F(VerifyTest, ConfigDirMustBeTheBackupsOwn) {
    // No request, a blank one, or the home with "." appended all resolve to the record's own home.
    EXPECT_EQ(resolve_backup_config_dir(engine_->paths, backup_record_from_json(record_), std::nullopt), codex_home_);
    EXPECT_EQ(resolve_backup_config_dir(engine_->paths, backup_record_from_json(record_), "  "), codex_home_);
    EXPECT_EQ(resolve_backup_config_dir(engine_->paths, backup_record_from_json(record_), (codex_home_ / ".").string()), codex_home_);

    // A refused directory is not created; a NUL can't cut a path short to pass the comparison.
    const struct {
        std::string requested;
        const char* error;
    } refused[] = {
        {(root_ / "other").string(), "backup belongs to a different CODEX_HOME"},
        {(root_ / "other" / "deeper").string(), "backup belongs to a different CODEX_HOME"},
        {codex_home_.string() + std::string("\0/x", 3), "configDir must not contain a NUL character"},
    };
    // A NUL must be refused before any comparison, since it could cut the path short to the home.
    for (const auto& c : refused) {
        EXPECT_APP_ERROR(resolve_backup_config_dir(engine_->paths, backup_record_from_json(record_), c.requested), c.error) << c.requested;
    }
    // A refused directory was not created.
    EXPECT_FALSE(fs::exists(root_ / "other"));
    // A null, blank or non-string configDir in the record gives the same error.
    for (const Json& config_dir : {Json(nullptr), Json(" "), Json(5)}) {
        Json record = record_;
        record["configDir"] = config_dir;
        EXPECT_APP_ERROR(resolve_backup_config_dir(engine_->paths, backup_record_from_json(record), std::nullopt), "backup has no configuration directory")
            << config_dir;
    }
    // A Codex home that is gone is created again.
    fs::remove_all(codex_home_);
    // When the home is gone, resolving creates it again.
    EXPECT_EQ(resolve_backup_config_dir(engine_->paths, backup_record_from_json(record_), std::nullopt), codex_home_);
    EXPECT_TRUE(fs::is_directory(codex_home_));
}

TEST_F(VerifyTest, ReadBackupFileUnprotectsAuthJson) {
    write_file(codex_home_ / "auth.json", R"({"OPENAI_API_KEY": "sk-1"})");
    const BackupRecord record = backup_record_from_json(backup());
    const fs::path dir = engine_->paths.backups_dir / record.id;
    // auth.json is read back as plain text from its protected copy. config.toml is read as-is.
    EXPECT_EQ(read_backup_file(dir, record, "auth.json"), R"({"OPENAI_API_KEY": "sk-1"})");
    EXPECT_EQ(read_backup_file(dir, record, "config.toml"), "model = \"m\"\n");

    // A name the backup does not hold is reported as missing.
    EXPECT_APP_ERROR(read_backup_file(dir, record, "online.md"), "backup file is missing: online.md");
    fs::remove(dir / "auth.json.dpapi");
    // Without auth.json.dpapi the error names the encrypted copy.
    EXPECT_APP_ERROR(read_backup_file(dir, record, "auth.json"), "encrypted backup file is missing: auth.json");
}

TEST(CollectBackupFileNames, LastComponentsOfStrings) {
    // Only strings count, each reduced to its last component, with a trailing slash ignored. ".."
    // and "" add nothing, and duplicates collapse in the set. Null files give an empty set.
    EXPECT_EQ(collect_backup_file_names(backup_record_from_json({{"files", {"config.toml", "sub/auth.json", 5, "..", "", "online.md/"}}}).files),
              (std::set<std::string>{"auth.json", "config.toml", "online.md"}));
    EXPECT_TRUE(collect_backup_file_names(backup_record_from_json({{"files", nullptr}}).files).empty());
}

}  // namespace
}  // namespace hl::test
