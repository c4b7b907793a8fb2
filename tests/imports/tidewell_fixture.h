#pragma once
// A Tidewell profile folder made by the test: profile files, and key files protected for this user
// through the program's own key layer, as the tool would leave them.

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "storage/key_protection.h"
#include "support/codex_home_fixture.h"
#include "util/base64.h"

namespace hl::test {

// A profile that passes every check, with `extra` members merged over it.
inline Json valid_profile(const Json& extra = Json::object()) {
    Json profile = {{"name", "Work"}, {"baseUrl", "https://work.test/v1"}};
    profile.update(extra);
    return profile;
}

// The key file text the tool writes: base64 of the key protected without entropy.
inline std::string protected_key_text(std::string_view key) {
    return base64_encode(aes_gcm_transform(key, true, std::nullopt));
}

class TidewellTest : public CodexHomeTest {
protected:
    using CodexHomeTest::CodexHomeTest;

    // The tool's default folder for this temporary home (XDG_DATA_HOME, APPDATA unset).
    fs::path default_profiles() const { return home_.root() / "data" / "com.codex-tidewell.desktop" / "data" / "profiles"; }

    static void write_profile(const fs::path& dir, const std::string& stem, const Json& profile) {
        write_file(dir / (stem + ".json"), profile.dump());
    }
    static void write_key(const fs::path& dir, const std::string& stem, std::string_view key) {
        write_file(dir / (stem + ".key"), protected_key_text(key) + "\n");
    }
    static void make_fifo(const fs::path& path) {
        fs::create_directories(path.parent_path());
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    std::size_t database_copies() const {
        std::error_code error;
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(backups_dir() / "database", error)) {
            (void)entry;
            ++count;
        }
        return count;
    }
};

}  // namespace hl::test
