#include <gmock/gmock.h>

#include "backup_fixture.h"
#include "backups/backup_manifest.h"
#include "backups/backup_verify.h"
#include "util/hashing.h"
#include "platform/files.h"

namespace hl::test {
namespace {

std::string verify_error(const Engine& engine, const Json& record) {
    return error_of([&] { verify_backup_manifest(engine.paths, record); });
}

class VerifyTest : public BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        write(codex_home_ / "config.toml", "model = \"m\"\n");
        record_ = backup();
    }
    // The record with its hash manifest replaced and the digest made to match again.
    Json resealed(Json hashes) const {
        Json record = record_;
        record["fileHashes"] = std::move(hashes);
        record["manifestDigest"] = backup_manifest_digest(record);
        return record;
    }
    Json record_;
};

TEST_F(VerifyTest, DigestCoversTheRecordButNotTheNote) {
    EXPECT_EQ(verify_error(*engine_, record_), "");
    Json noted = record_;
    noted["note"] = "kept before the upgrade";
    noted["extra"] = 1;
    EXPECT_EQ(verify_error(*engine_, noted), "");

    const std::vector<std::pair<std::string, Json>> tampering = {
        {"reason", "other"}, {"createdAt", "2020-01-01T00:00:00.000000Z"}, {"files", Json::array()},
        {"manifestDigest", ""}, {"manifestDigest", 5},
    };
    for (const auto& [key, value] : tampering) {
        Json changed = record_;
        changed[key] = value;
        EXPECT_EQ(verify_error(*engine_, changed), "backup manifest integrity check failed") << key;
    }
    Json upper = record_;
    std::string digest = upper["manifestDigest"];
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper["manifestDigest"] = digest;
    EXPECT_EQ(verify_error(*engine_, upper), "backup manifest integrity check failed");
    Json missing = record_;
    missing.erase("manifestDigest");
    EXPECT_EQ(verify_error(*engine_, missing), "backup manifest integrity check failed");
}

TEST_F(VerifyTest, LegacyRecordsPassOnlyWithoutExternals) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"manifestVersion", "3"}}, ""},
        {{{"manifestVersion", 2}, {"externalFiles", Json::array()}, {"externalMissing", Json::array()}}, ""},
        {{{"manifestVersion", 3.0}, {"files", {"config.toml"}}}, ""},
        {{{"externalFiles", {{{"source", "/a"}, {"backup", "external/0000-a"}}}}},
         "legacy session backup has no integrity manifest"},
        {{{"externalMissing", {"/a"}}}, "legacy session backup has no integrity manifest"},
        {{{"manifestVersion", 3}}, "backup manifest integrity check failed"},
    };
    for (const auto& [record, expected] : cases) EXPECT_EQ(verify_error(*engine_, record), expected) << record;
}

TEST_F(VerifyTest, EveryHashedFileIsChecked) {
    const std::string hash = sha256_file_hex(backup_dir(record_) / "config.toml");
    std::string upper = hash;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    fs::create_directories(backup_dir(record_) / "sub");

    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"./config.toml", hash}}, ""},
        {Json::object(), ""},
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
    for (const auto& [hashes, expected] : cases) EXPECT_EQ(verify_error(*engine_, resealed(hashes)), expected) << hashes;

    write(backup_dir(record_) / "config.toml", "model = \"tampered\"\n");
    EXPECT_EQ(verify_error(*engine_, record_), "backup file integrity check failed: config.toml");
}

TEST_F(VerifyTest, ConfigDirMustBeTheBackupsOwn) {
    EXPECT_EQ(resolve_backup_config_dir(engine_->paths, record_, std::nullopt), codex_home_);
    EXPECT_EQ(resolve_backup_config_dir(engine_->paths, record_, "  "), codex_home_);
    EXPECT_EQ(resolve_backup_config_dir(engine_->paths, record_, (codex_home_ / ".").string()), codex_home_);

    const auto resolve_error = [&](const Json& record, std::optional<std::string_view> requested) {
        return error_of([&] { resolve_backup_config_dir(engine_->paths, record, requested); });
    };
    EXPECT_EQ(resolve_error(record_, (root_ / "other").string()), "backup belongs to a different CODEX_HOME");
    for (const Json& config_dir : {Json(nullptr), Json(" "), Json(5)}) {
        Json record = record_;
        record["configDir"] = config_dir;
        EXPECT_EQ(resolve_error(record, std::nullopt), "backup has no configuration directory") << config_dir;
    }
    // A Codex home that is gone is created again.
    fs::remove_all(codex_home_);
    EXPECT_EQ(resolve_backup_config_dir(engine_->paths, record_, std::nullopt), codex_home_);
    EXPECT_TRUE(fs::is_directory(codex_home_));
}

TEST_F(VerifyTest, ReadBackupFileUnprotectsAuthJson) {
    write(codex_home_ / "auth.json", R"({"OPENAI_API_KEY": "sk-1"})");
    const Json record = backup();
    const fs::path dir = backup_dir(record);
    EXPECT_EQ(read_backup_file(dir, record, "auth.json"), R"({"OPENAI_API_KEY": "sk-1"})");
    EXPECT_EQ(read_backup_file(dir, record, "config.toml"), "model = \"m\"\n");

    const auto read_error = [&](std::string_view name) { return error_of([&] { read_backup_file(dir, record, name); }); };
    EXPECT_EQ(read_error("online.md"), "backup file is missing: online.md");
    fs::remove(dir / "auth.json.dpapi");
    EXPECT_EQ(read_error("auth.json"), "encrypted backup file is missing: auth.json");
}

TEST(CollectBackupFileNames, LastComponentsOfStrings) {
    EXPECT_EQ(collect_backup_file_names(Json({"config.toml", "sub/auth.json", 5, "..", "", "online.md/"})),
              (std::set<std::string>{"auth.json", "config.toml", "online.md"}));
    EXPECT_TRUE(collect_backup_file_names(Json(nullptr)).empty());
}

}  // namespace
}  // namespace hl::test
