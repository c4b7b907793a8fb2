// Reading a Tidewell profile folder: every check in its order, the key files, the folder's search
// and limits, and the failure lines.
#include "imports/tidewell_profiles.h"
#include "platform/user_data_protection.h"
#include "tidewell_fixture.h"

namespace hl::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// Expected reason for both "my work" cases below; the space is what makes the id invalid, whether
// the id comes from the profile or from the file's name.
constexpr const char* kInvalidIdMyWork =
    R"(profile id "my work" is not a valid provider id: only letters, digits, ".", "_" and "-" are allowed)";

// Calls the folder reader and locator directly, without the dispatcher or a database; each test
// writes files under dir() and reads them back.
class TidewellProfilesTest : public TidewellTest {
protected:
    // Kept apart from default_profiles(), which lies under root_/data, so the default-folder
    // search never sees these files.
    fs::path dir() const { return root_ / "profiles"; }
    // The one profile of the folder: its provider input, or its failure reason.
    struct OnlyProfile {
        // Set when the profile was read; stays empty both on a failure and when the folder yielded
        // nothing.
        std::optional<ProviderInput> input;
        std::string reason;
    };
    // Expects exactly one result, counting providers and failures together. A failure wins over a
    // provider, so a refused profile always comes back as an empty input plus its reason.
    OnlyProfile read_only_profile() {
        const TidewellProfiles read = read_tidewell_profiles(dir());
        EXPECT_EQ(read.providers.size() + read.failures.size(), 1u);
        if (!read.failures.empty()) return {std::nullopt, read.failures.front().reason};
        return {read.providers.empty() ? std::nullopt : std::optional(read.providers.front()), ""};
    }
};

// Id, name and model are trimmed, reasoningEffort "LOW" comes out "low", and the unknown "extra"
// member is ignored. requiresOpenaiAuth given as false still comes out true.
TEST_F(TidewellProfilesTest, AValidProfileBecomesANormalisedProviderInput) {
    write_profile(dir(), "work",
                  valid_profile({{"id", " work "}, {"name", "  Work  "}, {"model", " gpt-x "}, {"wireApi", "chat"},
                                 {"reasoningEffort", "LOW"}, {"requiresOpenaiAuth", false}, {"extra", 1}}));
    write_key(dir(), "work", "sk-work");
    EXPECT_EQ(read_only_profile().input, (ProviderInput{.id = "work",
                                                        .provider_name = "Work",
                                                        .base_url = "https://work.test/v1",
                                                        .model = "gpt-x",
                                                        .api_key = "sk-work",
                                                        .wire_api = "chat",
                                                        .requires_openai_auth = true,
                                                        .reasoning_effort = "low"}));

    // Defaults: id from the name of the file, name from the id, no key without a key file.
    fs::remove_all(dir());
    // Two UTF-8 byte order marks before the JSON and a name that is a number, not a string: the
    // file still reads, the id comes from the stem "lab", and the name falls back to that id.
    write_file(dir() / "lab.json", "\xEF\xBB\xBF\xEF\xBB\xBF" + Json{{"baseUrl", "https://lab.test"}, {"name", 7}}.dump());
    // value_or keeps the field checks below running, each failing on its own, if the profile was
    // refused.
    const ProviderInput lab = read_only_profile().input.value_or(ProviderInput{});
    EXPECT_EQ(lab.id, "lab");
    EXPECT_EQ(lab.provider_name, "lab");
    EXPECT_EQ(lab.api_key, "");
    // Without these members the reader fills in gpt-5.5, the responses wire API and high effort.
    EXPECT_EQ(lab.model, "gpt-5.5");
    EXPECT_EQ(lab.wire_api, "responses");
    EXPECT_EQ(lab.reasoning_effort, "high");
}

// Each case leaves one file in the folder and matches its reason. "a/work" gets the invalid-id
// text rather than the mismatch, so the character check runs before the comparison with the stem.
// ".." passes the character check and then fails the comparison. "Work" against the stem "work"
// shows the comparison is case-sensitive.
TEST_F(TidewellProfilesTest, EachCheckRejectsWithItsOwnText) {
    struct Case {
        std::string stem;
        std::string content;
        testing::Matcher<std::string> reason;
    };
    // Unlike the name and the effort, wireApi is matched exactly: "Chat" and " chat" are both
    // refused. A profile without baseUrl is refused through the provider URL check.
    const Case cases[] = {
        {"work", "{", StartsWith("invalid profile JSON: ")},
        {"work", "[]", "profile JSON must be an object"},
        {"work", "\xFF{}", "stream did not contain valid UTF-8"},
        {"work", valid_profile({{"id", "Work"}}).dump(), "profile id does not match its file name"},
        {"work", valid_profile({{"id", "a/work"}}).dump(),
         R"(profile id "a/work" is not a valid provider id: only letters, digits, ".", "_" and "-" are allowed)"},
        {"work", valid_profile({{"id", ".."}}).dump(), "profile id does not match its file name"},
        // An id we can't take is said as such, whether it comes from the profile or its file's name.
        {"my work", valid_profile({{"id", "my work"}}).dump(), kInvalidIdMyWork},
        {"my work", valid_profile().dump(), kInvalidIdMyWork},
        {"work", valid_profile({{"name", " \t "}}).dump(), "profile name is required"},
        {"work", valid_profile({{"wireApi", "Chat"}}).dump(), "unsupported wire API"},
        {"work", valid_profile({{"wireApi", " chat"}}).dump(), "unsupported wire API"},
        {"work", Json{{"name", "W"}}.dump(), HasSubstr("Provider Base URL")},
        {"work", valid_profile({{"model", "a model"}}).dump(), "model contains unsupported characters"},
        {"work", valid_profile({{"reasoningEffort", "max"}}).dump(), "reasoning effort must be low, medium, high, or xhigh"},
    };
    // remove_all before each case, so read_only_profile sees only that case's file.
    for (const Case& c : cases) {
        fs::remove_all(dir());
        write_file(dir() / (c.stem + ".json"), c.content);
        const OnlyProfile outcome = read_only_profile();
        // ASSERT stops the loop at the first case that reads as valid, since its reason would be
        // empty and mislead the match.
        ASSERT_FALSE(outcome.input) << c.content;
        EXPECT_THAT(outcome.reason, c.reason) << c.content;
    }
}

// A directory and a FIFO named *.json are refused rather than waited on; opening a FIFO for
// reading would block with no writer.
TEST_F(TidewellProfilesTest, ProfilesThatAreNotPlainFilesOrTooLargeAreRejectedWithoutWaiting) {
    fs::create_directories(dir() / "folder.json");
    make_fifo(dir() / "pipe.json");
    std::string exact = valid_profile().dump();
    // Trailing spaces are JSON white space, so exact.json is exactly kTidewellProfileBytesLimit
    // bytes and still valid. large.json is one byte more and is refused.
    exact += std::string(kTidewellProfileBytesLimit - exact.size(), ' ');
    write_file(dir() / "exact.json", exact);
    write_file(dir() / "large.json", exact + " ");

    const TidewellProfiles read = read_tidewell_profiles(dir());
    ASSERT_EQ(read.providers.size(), 1u);
    EXPECT_EQ(read.providers[0].id, "exact");
    Json failures = Json::array();
    for (const ProfileFailure& failure : read.failures) failures.push_back(failure.to_json());
    // Failures come in file-name order. The directory's reason is the OS error text, while the
    // pipe gets the reader's own wording.
    EXPECT_EQ(failures, (Json{{{"file", "folder.json"}, {"reason", "Is a directory (os error 21)"}},
                              {{"file", "large.json"}, {"reason", "profile JSON exceeds 1 MiB"}},
                              {{"file", "pipe.json"}, {"reason", "not a regular file"}}}));
}

// A key that can't be opened here leaves the profile valid without it; one that can't be read refuses it.
TEST_F(TidewellProfilesTest, KeyFiles) {
    // protected_text is what write_key would store; sealed and undecryptable are the two keyless
    // reasons the cases tell apart.
    const std::string protected_text = protected_key_text("sk-one");
    const std::string sealed(kTidewellKeyNotDecryptableHere);
    const std::string undecryptable = "Tidewell Provider API Key cannot be decrypted";
    struct Case {
        const char* label;
        std::string key_file;
        std::string outcome;  // the key read, "keyless: " and why, or "refused: " and why
    };
    // Padded with newlines up to exactly kTidewellKeyBytesLimit. The newlines are trimmed as white
    // space, so the key still decodes.
    std::string padded = protected_text;
    padded += std::string(kTidewellKeyBytesLimit - padded.size(), '\n');
    // "keyless" keeps the profile with an empty key, while "refused" turns it into a failure.
    // Unpadded base64 and bytes that don't decrypt to UTF-8 count as undecryptable. A key
    // protected with other entropy, or the tool's own form, counts as sealed.
    const Case cases[] = {
        {"surrounding white space", "  " + protected_text + "\r\n", "sk-one"},
        {"exactly 64 KiB", padded, "sk-one"},
        {"64 KiB and one byte", padded + "\n", "refused: profile key exceeds 64 KiB"},
        {"file not UTF-8", "\xFF", "refused: stream did not contain valid UTF-8"},
        {"not base64", "not base64!", "keyless: " + undecryptable},
        {"base64 without padding", protected_text.substr(0, protected_text.size() - 1), "keyless: " + undecryptable},
        {"protected with entropy", base64_encode(aes_gcm_transform("sk-one", true, "other")), "keyless: " + sealed},
        {"sealed by the tool on Windows", base64_encode(std::string("\x01\x00\x00\x00\xD0\x8C\x9D\xDF\x01\x15\xD1\x11", 12) +
                                                            std::string(200, 'd')),
         "keyless: " + sealed},
        {"protected bytes not UTF-8", base64_encode(aes_gcm_transform("\xFF\xFE", true, std::nullopt)), "keyless: " + undecryptable},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir());
        write_profile(dir(), "work", valid_profile());
        write_file(dir() / "work.key", c.key_file);
        const TidewellProfiles read = read_tidewell_profiles(dir());
        std::string outcome;
        // The order of these tests follows the reader's precedence: a failure first, then a
        // keyless entry, else the key read.
        if (!read.failures.empty()) outcome = "refused: " + read.failures.front().reason;
        else if (!read.keyless.empty()) outcome = "keyless: " + read.keyless.front().reason;
        else outcome = read.providers.at(0).api_key;
        EXPECT_EQ(outcome, c.outcome) << c.label;
        if (!read.keyless.empty()) {
            // A keyless entry carries the file, id, provider name and reason, and the provider is
            // still listed, with an empty key.
            EXPECT_EQ(read.keyless.front().to_json(),
                      (Json{{"file", "work.json"}, {"id", "work"}, {"providerName", "Work"}, {"reason", read.keyless.front().reason}}));
            EXPECT_EQ(read.providers.at(0).api_key, "") << c.label;
        }
    }

    // Anything at the key's name that is not a regular file means no key, and is never opened.
    fs::remove_all(dir());
    write_profile(dir(), "work", valid_profile());
    // A FIFO at the key's name is never opened, so the read can't block. The "?" fallback makes a
    // refused profile show up as a mismatch, not as a passing "".
    make_fifo(dir() / "work.key");
    EXPECT_EQ(read_only_profile().input.value_or(ProviderInput{.api_key = "?"}).api_key, "");
}

// A user who never saved a key has no key file: nothing sealed here can be opened, and none is needed.
TEST_F(TidewellProfilesTest, WithoutTheProgramsKeyFileAKeyIsSealedElsewhere) {
    write_profile(dir(), "work", valid_profile());
    write_key(dir(), "work", "sk-work");
    write_profile(dir(), "lab", valid_profile());
    write_file(dir() / "lab.key", base64_encode(std::string(200, 'd')) + "\n");
    // Without the program's key file, even the key write_key protected reports the sealed reason.
    // The read does not create that file.
    fs::remove(platform::master_key_path());
    const TidewellProfiles read = read_tidewell_profiles(dir());
    EXPECT_TRUE(read.failures.empty());
    ASSERT_EQ(read.keyless.size(), 2u);
    for (const KeylessProfile& keyless : read.keyless) EXPECT_EQ(keyless.reason, kTidewellKeyNotDecryptableHere);
    EXPECT_FALSE(fs::exists(platform::master_key_path()));

    // A key file of ours that exists but can't be used is a fault of ours: the profile waits for it.
    write_file(platform::master_key_path(), "short");
    const TidewellProfiles waiting = read_tidewell_profiles(dir());
    ASSERT_EQ(waiting.failures.size(), 1u);
    EXPECT_EQ(waiting.failures[0].file, "work.json");
    EXPECT_THAT(waiting.failures[0].reason, HasSubstr("can't be used"));
    EXPECT_EQ(waiting.keyless.size(), 1u);  // lab's key has another form: never ours
}

// Only names ending in lowercase ".json" count, so c.JSON, d.json.bak and notes.txt are ignored.
// Order is by bytes: "B" (0x42) sorts before "a" (0x61) and "b".
TEST_F(TidewellProfilesTest, OnlyJsonEntriesCountInByteOrderUpToFiveHundred) {
    write_profile(dir(), "b", valid_profile());
    write_profile(dir(), "B", valid_profile());
    write_profile(dir(), "a", valid_profile());
    write_file(dir() / "c.JSON", valid_profile().dump());
    write_file(dir() / "d.json.bak", valid_profile().dump());
    write_file(dir() / "notes.txt", "");
    write_file(dir() / "\xFF.json", valid_profile().dump());
    TidewellProfiles read = read_tidewell_profiles(dir());
    ASSERT_EQ(read.providers.size(), 3u);
    EXPECT_EQ(read.providers[0].id, "B");
    EXPECT_EQ(read.providers[1].id, "a");
    EXPECT_EQ(read.providers[2].id, "b");
    ASSERT_EQ(read.failures.size(), 1u);
    // The non-UTF-8 file name can't be reported, so its failure carries an empty file name.
    EXPECT_EQ(read.failures[0].file, "");  // a name that is not UTF-8
    EXPECT_EQ(read.failures[0].reason, "profile file name is not valid UTF-8");

    fs::remove_all(dir());
    // The limit counts .json entries, not valid profiles: 500 unreadable files are all listed as
    // failures. A 501st makes the whole read throw.
    for (int i = 0; i < 500; ++i) write_file(dir() / ("p" + std::to_string(i) + ".json"), "x");
    EXPECT_EQ(read_tidewell_profiles(dir()).failures.size(), 500u);
    write_file(dir() / "p500.json", "x");
    EXPECT_APP_ERROR(read_tidewell_profiles(dir()), "Tidewell profile count exceeds 500");
}

// tool/data/profiles wins over tool/profiles, and a path that itself holds profiles is taken as it
// is. Results are canonical paths.
TEST_F(TidewellProfilesTest, TheFolderIsTheFirstCandidateHoldingAProfile) {
    const fs::path tool = root_ / "tool";
    write_profile(tool / "data" / "profiles", "a", valid_profile());
    write_profile(tool / "profiles", "b", valid_profile());
    const fs::path found = fs::canonical(tool / "data" / "profiles");
    EXPECT_EQ(locate_tidewell_profiles_dir(tool.string()), found);
    EXPECT_EQ(locate_tidewell_profiles_dir((tool / "profiles").string()), fs::canonical(tool / "profiles"));
    fs::remove_all(tool / "data");
    EXPECT_EQ(locate_tidewell_profiles_dir(tool.string()), fs::canonical(tool / "profiles"));

    // A folder holding no .json file is not a candidate.
    write_file(root_ / "empty" / "notes.txt", "");
    EXPECT_APP_ERROR(locate_tidewell_profiles_dir((root_ / "empty").string()),
                     "Tidewell profiles directory not found");
    // The given path is not trimmed, so a leading space finds nothing.
    EXPECT_APP_ERROR(locate_tidewell_profiles_dir(" " + tool.string()),
                     "Tidewell profiles directory not found");
}

// With no argument, the search starts from the fixture's XDG data directory. It fails until a
// profile is written there.
TEST_F(TidewellProfilesTest, TheDefaultFolderIsUnderAppDataElseTheXdgDataDirectory) {
    EXPECT_APP_ERROR(locate_tidewell_profiles_dir(std::nullopt), "Tidewell profiles directory not found");
    write_profile(default_profiles(), "a", valid_profile());
    EXPECT_EQ(locate_tidewell_profiles_dir(std::nullopt), fs::canonical(default_profiles()));
    {
        ScopedEnv no_xdg("XDG_DATA_HOME", nullptr);
        // With XDG_DATA_HOME unset, the data directory is HOME/.local/share. The ".." in HOME
        // resolves back to root_.
        ScopedEnv home("HOME", (root_ / "data" / "..").c_str());
        write_profile(root_ / ".local" / "share" / "com.codex-tidewell.desktop" / "data" / "profiles", "h", valid_profile());
        EXPECT_EQ(locate_tidewell_profiles_dir(std::nullopt).filename(), "profiles");
        EXPECT_EQ(read_tidewell_profiles(locate_tidewell_profiles_dir(std::nullopt)).providers[0].id, "h");
    }
    {
        // Once APPDATA is set, it is searched instead of the XDG directory: an empty APPDATA
        // folder means not found, even though XDG profiles exist.
        ScopedEnv appdata("APPDATA", (root_ / "roaming").c_str());
        EXPECT_APP_ERROR(locate_tidewell_profiles_dir(std::nullopt), "Tidewell profiles directory not found");
        write_profile(root_ / "roaming" / "com.codex-tidewell.desktop" / "data" / "profiles", "r", valid_profile());
        EXPECT_EQ(read_tidewell_profiles(locate_tidewell_profiles_dir(std::nullopt)).providers[0].id, "r");
    }
    ScopedEnv no_xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv no_home("HOME", nullptr);
    EXPECT_APP_ERROR(locate_tidewell_profiles_dir(std::nullopt),
                     "APPDATA and the XDG data directory are unavailable; provide profilesPath");
    EXPECT_EQ(locate_tidewell_profiles_dir(default_profiles().string()), fs::canonical(default_profiles()));
}

TEST_F(TidewellProfilesTest, FailureLinesQuoteTheFileAndTheReasonAsJson) {
    const std::vector<ProfileFailure> failures = {
        {"a.json", "profile JSON exceeds 1 MiB"}, {"q\"b.json", "invalid profile JSON: x\ny"}, {"c.json", "z"}};
    // format_profile_failures keeps the first n failures and quotes both parts as JSON strings,
    // escaping the quote and the newline. An n above the count returns every line, and no failures
    // give no lines.
    EXPECT_EQ(format_profile_failures(failures, 2),
              (std::vector<std::string>{R"("a.json": "profile JSON exceeds 1 MiB")",
                                        R"("q\"b.json": "invalid profile JSON: x\ny")"}));
    EXPECT_EQ(format_profile_failures(failures, 5).size(), 3u);
    EXPECT_TRUE(format_profile_failures({}, 3).empty());
}

}  // namespace
}  // namespace hl::test
