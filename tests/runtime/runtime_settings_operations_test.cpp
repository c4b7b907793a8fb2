/*
 * Checks get_runtime_settings and update_runtime_settings. These read and write per-home settings
 * in the state file under runtimeSettings, keyed by the Codex home directory. Both answers combine
 * the stored values with the launch plan's availability and message and the active provider id. An
 * update validates every value before anything is written, and it normalizes the alias. It also
 * keeps other top-level keys and other homes' entries. The stored helper reads the state file
 * strictly, with an empty object as its default.
 */
#include "runtime_fixture.h"
#include "platform/json_files.h"

namespace hl::test {
namespace {

class RuntimeSettingsOperationsTest : public RuntimeFixture {
protected:
    // Sends the settings under "input"; the call also takes them as its top-level arguments, as
    // the end of the second test shows.
    Json update(const Json& input) { return call("update_runtime_settings", {{"input", input}}); }
    Json stored() { return read_json_strict(engine().paths.state_path, Json::object()); }
};

TEST_F(RuntimeSettingsOperationsTest, GetAddsThePlansAvailabilityAndTheActiveProvider) {
    // With nothing stored, the defaults show: cli:codex, the fake HOME as workdir, shared mode and
    // the default alias. PATH holds only the empty bin directory, so the launcher is not found.
    Json settings = call("get_runtime_settings", {{"configDir", codex_home_.string()}});
    EXPECT_EQ(settings, (Json{{"activeProviderId", nullptr},
                              {"codexCommand", "cli:codex"},
                              {"codexWorkdir", (home_.root() / "home").string()},
                              {"configDir", codex_home_.string()},
                              {"conversationMode", "shared"},
                              {"conversationProviderAlias", "OpenAI"},
                              {"launcherAvailable", false},
                              {"launcherMessage", "Codex CLI was not found: codex"}}));
}

TEST_F(RuntimeSettingsOperationsTest, UpdateStoresAcceptedValuesPerHomeAndKeepsOtherKeys) {
    // A foreign top-level key and another home's entry, both of which the update must keep.
    write_file(engine().paths.state_path, R"({"backupLimit": 7, "runtimeSettings": {"/other": {"codexCommand": "x"}}})");
    // A wrong type, or a key differing only in the case of one letter, is refused before anything
    // is written.
    EXPECT_APP_ERROR(update({{"codexWorkdir", 12}}), "codexWorkdir: invalid type: integer `12`, expected a string");
    EXPECT_APP_ERROR(update({{"codexWorkDir", "/w"}}), testing::StartsWith("unknown field `codexWorkDir`, expected one of"));
    // launcherAvailable is accepted here but not stored, as the stored entry below shows; "My
    // Alias" is lowercased and its blank becomes a hyphen.
    Json result = update({{"codexCommand", " cli:my codex "},
                          {"conversationMode", "perProfile"},
                          {"conversationProviderAlias", "My Alias"},
                          {"configDir", codex_home_.string()},
                          {"launcherAvailable", false}});
    EXPECT_EQ(result["codexCommand"], "cli:my codex");  // trimmed when read back
    EXPECT_EQ(result["conversationProviderAlias"], "my-alias");
    // The message names the trimmed command "my codex", looked up as one name.
    EXPECT_EQ(result["launcherMessage"], "Codex CLI was not found: my codex");
    Json state = stored();
    EXPECT_EQ(state["backupLimit"], 7);
    EXPECT_EQ(state["runtimeSettings"]["/other"], (Json{{"codexCommand", "x"}}));
    // Stored as accepted; a workdir not sent keeps (and writes) the effective default.
    EXPECT_EQ(state["runtimeSettings"][codex_home_.string()],
              (Json{{"codexCommand", " cli:my codex "},
                    {"codexWorkdir", (home_.root() / "home").string()},
                    {"conversationMode", "perProfile"},
                    {"conversationProviderAlias", "my-alias"}}));

    // Without `input` the arguments are the input; without configDir the default home applies.
    call("update_runtime_settings", {{"codexCommand", "cli:other"}});
    // Without configDir the entry lands under home_.codex_home().
    EXPECT_EQ(stored()["runtimeSettings"][home_.codex_home().string()]["codexCommand"], "cli:other");
}

TEST_F(RuntimeSettingsOperationsTest, RefusedValuesWriteNothing) {
    // A non-object top level that each refused case must leave exactly as it was.
    write_file(engine().paths.state_path, "[1]");
    // A newline or NUL is refused outright. The two 5 << 20 runs plus a blank make 10,485,761
    // characters, refused as an invalid id. In the mixed case the target is checked first, so its
    // error wins. The mode is matched with its case.
    const std::pair<Json, const char*> cases[] = {
        {{{"codexCommand", "cli:codex\n"}}, "Codex launch target contains unsupported characters"},
        {{{"codexCommand", std::string("cli:co\0dex", 10)}}, "Codex launch target contains unsupported characters"},
        {{{"codexCommand", "cli:   "}}, "Codex CLI command is empty"},
        {{{"codexCommand", "OpenAI/Codex!App"}}, "invalid Codex Desktop application id"},
        {{{"codexCommand", "Open AI!App"}}, "invalid Codex Desktop application id"},
        {{{"codexCommand", std::string(5 << 20, 'x') + " " + std::string(5 << 20, 'x')}}, "invalid Codex Desktop application id"},
        {{{"codexCommand", "cli:\n"}, {"conversationMode", "bad"}}, "Codex launch target contains unsupported characters"},
        {{{"conversationMode", "PerProfile"}}, "conversation mode must be shared or perProfile"},
    };
    for (const auto& c : cases) {
        // Only the first 60 characters of each case are printed, so the huge target does not flood
        // the output.
        EXPECT_APP_ERROR(call("update_runtime_settings", {{"input", c.first}}), c.second) << c.first.dump().substr(0, 60);
        EXPECT_TRUE(read_file(engine().paths.state_path) == "[1]");
    }
    // Text that is not valid JSON is never overwritten: the update fails and the file keeps its
    // bytes.
    write_file(engine().paths.state_path, "{broken");
    EXPECT_APP_ERROR(call("update_runtime_settings", {{"codexCommand", "cli:codex"}}),
                     ::testing::StartsWith("refusing to overwrite invalid JSON file "));
    EXPECT_EQ(read_file(engine().paths.state_path), "{broken");

    // An array at the top level is replaced by an object that holds only the settings.
    write_file(engine().paths.state_path, "[1]");
    // A valid update replaces the array, leaving runtimeSettings as the only key.
    update({{"codexCommand", "OpenAI.Codex_2p2nqsd0c76g0!App"}, {"configDir", codex_home_.string()}});
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(RuntimeSettingsOperationsTest, ASavedStoredDesktopIdAnswersAsNotFound) {
    // The desktop id passes validation and is stored, yet the answer reports it unavailable and
    // not found.
    Json result = update({{"codexCommand", "OpenAI.Codex_2p2nqsd0c76g0!App"}, {"configDir", codex_home_.string()}});
    EXPECT_EQ(result["launcherAvailable"], false);
    EXPECT_EQ(result["launcherMessage"], "Codex Desktop application was not found: OpenAI.Codex_2p2nqsd0c76g0!App");
}

// A target that can't be launched is saved, and the save's answer says why at once; a read says nothing
// more than the plan's availability, and a target that can be launched brings no problem.
TEST_F(RuntimeSettingsOperationsTest, ASaveSaysWhenItsTargetCantBeLaunched) {
    // launchProblem appears only in an update's answer when the saved target can't be launched; a
    // read of the same settings omits it.
    const Json missing = update({{"codexCommand", "cli:no-such-codex"}, {"configDir", codex_home_.string()}});
    EXPECT_EQ(missing["launchProblem"], "Codex CLI was not found: no-such-codex");
    EXPECT_FALSE(call("get_runtime_settings", {{"configDir", codex_home_.string()}}).contains("launchProblem"));

    // An empty script is enough to be found, and xterm supplies the terminal, so the plan is
    // launchable and no launchProblem is given.
    const fs::path codex = script(bin() / "codex", "");
    script(bin() / "xterm", "");
    const Json found = update({{"codexCommand", "cli:" + codex.string()}, {"configDir", codex_home_.string()}});
    EXPECT_EQ(found["launcherAvailable"], true) << found.dump();
    EXPECT_FALSE(found.contains("launchProblem"));
}

}  // namespace
}  // namespace hl::test
