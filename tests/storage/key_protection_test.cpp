/*
 * Checks the protection of provider API keys. protect_provider_key stores "dpapi:v1:" followed by
 * base64 of a blob sealed with a 32-byte master key, and unprotect_provider_key opens it again.
 * The fixture points XDG_CONFIG_HOME at a temporary folder, so each test starts with no key at
 * Harborlite/master.key there. Tests cover the stored form, the key file's size, type and
 * permissions, the error texts for damaged blobs or an unusable key file, and racing first uses
 * that must share one key.
 */
#include <sys/stat.h>

#include <functional>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/user_data_protection.h"
#include "storage/key_protection.h"
#include "support/app_error_assertions.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "util/app_error.h"
#include "util/base64.h"
#include "platform/files.h"

namespace hl {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Masking with 07777 drops the file-type bits of st_mode, so a regular file reported as 0100600
// gives 0600.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class KeyProtection : public ::testing::Test {
protected:
    std::string another_key_text() const {
        return "it was protected with another key than the one in " + key_file.string() + ", or it is damaged";
    }
    // Members initialise in declaration order: config must exist before xdg reads its path, and
    // key_file is derived from it last.
    TempDir config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().c_str()};
    fs::path key_file = config / "Harborlite/master.key";
};

TEST_F(KeyProtection, RoundTripsAndStoresThePrefixedBase64Form) {
    // A one-byte key, a non-ASCII one with spaces and a 1000-byte one all go through the same
    // round trip.
    for (std::string key : {std::string("sk-test"), std::string("k"), std::string("\xE5\xAF\x86\xE9\x92\xA5 with spaces "), std::string(1000, 'x')}) {
        std::string stored = protect_provider_key(key);
        ASSERT_TRUE(stored.starts_with("dpapi:v1:")) << stored;
        // Nine is the length of "dpapi:v1:"; the rest is padded base64, whose length is a multiple
        // of four.
        EXPECT_EQ((stored.size() - 9) % 4, 0u);
        // A key of four bytes or fewer could appear in the base64 by chance, so only longer keys
        // are checked for showing through.
        if (key.size() > 4) {
            EXPECT_EQ(stored.find(key), std::string::npos);
        }
        EXPECT_EQ(unprotect_provider_key(stored), key);
        // The older, shorter prefix reads the same payload.
        EXPECT_EQ(unprotect_provider_key("dpapi:" + stored.substr(9)), key);
    }
}

TEST_F(KeyProtection, EmptyAndClearKeys) {
    EXPECT_EQ(protect_provider_key(""), "");
    EXPECT_EQ(unprotect_provider_key(""), "");
    // Texts without the exact lower-case prefix are returned as given, so the upper-case
    // "DPAPI:v1:" and a bare "dpapi" are both treated as clear keys.
    for (const char* clear : {"sk-clear", "DPAPI:v1:AAAA", "dpapi"}) EXPECT_EQ(unprotect_provider_key(clear), clear);
}

TEST_F(KeyProtection, EachProtectionIsFresh) {
    std::string first = protect_provider_key("sk-same");
    std::string second = protect_provider_key("sk-same");
    // Two protections of the same key differ, yet each opens to it.
    EXPECT_NE(first, second);
    EXPECT_EQ(unprotect_provider_key(first), "sk-same");
    EXPECT_EQ(unprotect_provider_key(second), "sk-same");
}

TEST_F(KeyProtection, MasterKeyIsPrivateAndOutsideTheDataDirectory) {
    protect_provider_key("sk-test");
    EXPECT_EQ(platform::master_key_path(), key_file);
    // The key is 32 bytes with mode 0600, alone in a folder narrowed to 0700.
    EXPECT_EQ(fs::file_size(key_file), 32u);
    EXPECT_EQ(mode_of(key_file), 0600);
    EXPECT_EQ(mode_of(key_file.parent_path()), 0700);
    EXPECT_THAT(config.entries(key_file.parent_path()), ::testing::ElementsAre("master.key"));
}

TEST_F(KeyProtection, HomeIsTheFallbackWhenXdgConfigHomeIsEmpty) {
    TempDir home;
    ScopedEnv empty_xdg("XDG_CONFIG_HOME", "");
    ScopedEnv home_env("HOME", home.path().c_str());
    std::string stored = protect_provider_key("sk-home");
    // With XDG_CONFIG_HOME empty, the key goes under HOME/.config, which is also made 0700, and
    // the fixture's folder stays untouched.
    EXPECT_EQ(mode_of(home / ".config/Harborlite/master.key"), 0600);
    EXPECT_EQ(mode_of(home / ".config"), 0700);
    EXPECT_FALSE(fs::exists(config / "Harborlite"));
    EXPECT_EQ(unprotect_provider_key(stored), "sk-home");

    // Without HOME the key file is in the account's home (ResolveAppPaths.AnEmptyHomeMeansTheAccountsHome):
    // nothing here may write to the real home.
}

TEST_F(KeyProtection, ARelativeXdgConfigHomeIsIgnored) {
    TempDir home;
    ScopedEnv relative_xdg("XDG_CONFIG_HOME", "relative/config");
    ScopedEnv home_env("HOME", home.path().c_str());
    // A relative XDG_CONFIG_HOME is passed over for HOME instead of being resolved against the
    // working directory.
    EXPECT_EQ(platform::master_key_path(), home / ".config/Harborlite/master.key");
}

TEST_F(KeyProtection, BadPayloadsCannotBeDecrypted) {
    std::string stored = protect_provider_key("sk-test");
    std::string payload = stored.substr(9);
    // The rows are: one character short, which breaks the base64 length; a "*", which is not
    // base64; a trailing space; and the short "dpapi:" prefix before non-base64 text. Each must
    // give the bare message with no reason after it.
    for (const std::string& bad : {"dpapi:v1:" + payload.substr(0, payload.size() - 1), "dpapi:v1:*" + payload.substr(1),
                                   "dpapi:v1:" + payload + " ", std::string("dpapi:not base64!")}) {
        EXPECT_APP_ERROR_KIND(unprotect_provider_key(bad), ErrorKind::Message, "saved Provider API Key cannot be decrypted") << bad;
    }
}

TEST_F(KeyProtection, TamperedBlobsAndOtherEntropiesFail) {
    std::string blob = *base64_decode(protect_provider_key("sk-test").substr(9));
    // Flipping the lowest bit of the first byte, byte 5, the middle byte and the last byte must
    // each fail with a reason after the colon.
    for (std::size_t position : {std::size_t{0}, std::size_t{5}, blob.size() / 2, blob.size() - 1}) {
        std::string tampered = blob;
        tampered[position] = static_cast<char>(tampered[position] ^ 1);
        EXPECT_APP_ERROR_KIND(unprotect_provider_key("dpapi:v1:" + base64_encode(tampered)), ErrorKind::Message,
                              ::testing::StartsWith("saved Provider API Key cannot be decrypted: it "))
            << position;
    }
    // A 20-byte blob is reported as an unknown form rather than as sealed with another key.
    EXPECT_APP_ERROR_KIND(unprotect_provider_key("dpapi:v1:" + base64_encode(blob.substr(0, 20))), ErrorKind::Message,
                          "saved Provider API Key cannot be decrypted: it has an unknown form");
    // The entropy is bound as associated data: none, or another, does not open the blob.
    EXPECT_APP_ERROR_KIND(aes_gcm_transform(blob, false, std::nullopt), ErrorKind::Message, another_key_text());
    // The round trip shows that true seals and false opens; a blob sealed without entropy opens
    // only without it.
    std::string plain = aes_gcm_transform("raw", true, std::nullopt);
    EXPECT_EQ(aes_gcm_transform(plain, false, std::nullopt), "raw");
    EXPECT_APP_ERROR_KIND(aes_gcm_transform(plain, false, std::string_view("another entropy value 26b.")), ErrorKind::Message, another_key_text());
}

TEST_F(KeyProtection, NonUtf8PlainBytesCannotBeDecrypted) {
    // A blob made with the provider-key entropy around bytes that are not UTF-8.
    std::string blob = aes_gcm_transform("\xC3\x28", true, std::string_view("Harborlite provider key v1"));
    // Even though it opens under the right key and entropy, the result is refused with the bare
    // message.
    EXPECT_APP_ERROR_KIND(unprotect_provider_key("dpapi:v1:" + base64_encode(blob)), ErrorKind::Message, "saved Provider API Key cannot be decrypted");
}

TEST_F(KeyProtection, ADifferentMasterKeyCannotUnprotect) {
    std::string stored = protect_provider_key("sk-test");
    // Deleting the key file makes the next protection create a new master key, under which the
    // first stored value no longer opens.
    fs::remove(key_file);
    protect_provider_key("sk-other");  // makes a new master key: no scope here asks what is stored
    EXPECT_APP_ERROR_KIND(unprotect_provider_key(stored), ErrorKind::Message,
                          "saved Provider API Key cannot be decrypted: " + another_key_text());
}

TEST_F(KeyProtection, UnusableKeyFileIsAnErrorNamingItAndIsNeverReplaced) {
    fs::create_directories(key_file.parent_path());
    const std::string prefix = "API key cannot be protected: the key file " + key_file.string() + " can't be used: ";
    // Sizes of 0, 31 and 33 are each refused with the size named, and the file keeps that size, so
    // it was not overwritten.
    for (std::size_t size : {0, 31, 33}) {
        test::write_file(key_file, std::string(size, 'k'));
        EXPECT_APP_ERROR_KIND(protect_provider_key("sk"), ErrorKind::Message,
                              prefix + "it holds " + std::to_string(size) + " bytes, not a 32-byte key");
        EXPECT_EQ(fs::file_size(key_file), size);
    }
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string reason;
    };
    const Case cases[] = {
        {"directory", [&] { fs::create_directories(key_file); }, "it is not a regular file"},
        // A FIFO is opened without waiting for a writer.
        {"fifo", [&] { ASSERT_EQ(::mkfifo(key_file.c_str(), 0600), 0); }, "it is not a regular file"},
        {"link", [&] {
             fs::remove(key_file.parent_path() / "node");
             ASSERT_EQ(::mkfifo((key_file.parent_path() / "node").c_str(), 0600), 0);
             fs::create_symlink(key_file.parent_path() / "node", key_file);
         }, "it is a symbolic link"},
    };
    for (const Case& c : cases) {
        // remove_all clears whatever the previous case left at the key path, whether a file, a
        // folder or a link.
        fs::remove_all(key_file);
        c.make();
        EXPECT_APP_ERROR_KIND(protect_provider_key("sk"), ErrorKind::Message, prefix + c.reason) << c.what;
        // Opening also fails on the key file with the same reason, and the message names the key
        // file, not the 40-byte blob.
        EXPECT_APP_ERROR_KIND(unprotect_provider_key("dpapi:v1:" + base64_encode(std::string(40, 'b'))), ErrorKind::Message,
                              "saved Provider API Key cannot be decrypted: the key file " + key_file.string() +
                                  " can't be used: " + c.reason)
            << c.what;
        // symlink_status checks the entry itself, so a link to a FIFO counts as still present,
        // showing it was not replaced.
        EXPECT_TRUE(fs::exists(fs::symlink_status(key_file))) << c.what;
    }
}

TEST_F(KeyProtection, UnprotectingDoesNotMakeAKey) {
    std::string blob = base64_encode(std::string(40, 'b'));
    EXPECT_APP_ERROR_KIND(unprotect_provider_key("dpapi:v1:" + blob), ErrorKind::Message,
                          "saved Provider API Key cannot be decrypted: the key file " + key_file.string() + " is missing");
    // Unlike protecting, unprotecting leaves no key file behind when none existed.
    EXPECT_FALSE(fs::exists(key_file));
}

TEST_F(KeyProtection, KeyFileAndFolderThatOthersCanReadAreNarrowed) {
    protect_provider_key("sk");
    // Each loose mode, with the folder at 0755, is narrowed back to 0600 and 0700 by the next
    // protection, and the key still opens what it sealed.
    for (mode_t loose : {0644, 0666}) {
        fs::permissions(key_file, static_cast<fs::perms>(loose));
        fs::permissions(key_file.parent_path(), static_cast<fs::perms>(0755));
        std::string stored = protect_provider_key("sk");
        EXPECT_EQ(mode_of(key_file), 0600) << loose;
        EXPECT_EQ(mode_of(key_file.parent_path()), 0700) << loose;
        EXPECT_EQ(unprotect_provider_key(stored), "sk");
    }
}

TEST_F(KeyProtection, RacingFirstUsesShareOneMasterKey) {
    constexpr int kThreads = 8;
    std::vector<std::string> stored(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread writes only its own slot, so the vector needs no lock; every value must open
        // under the single key left afterwards.
        threads.emplace_back([&stored, i] { stored[i] = protect_provider_key("sk-" + std::to_string(i)); });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(unprotect_provider_key(stored[i]), "sk-" + std::to_string(i));
    // Only master.key remains, so the racing creations left no second key or other file.
    EXPECT_THAT(config.entries(key_file.parent_path()), ::testing::ElementsAre("master.key"));
}

}  // namespace
}  // namespace hl
