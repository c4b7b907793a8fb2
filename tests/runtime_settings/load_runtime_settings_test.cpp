/*
 * Checks how load_runtime_settings builds its settings: the defaults it returns when the state
 * file is missing or unusable, how each stored value is normalised or replaced by its default, and
 * that a line break in the launch target is an error.
 */
#include "runtime_settings/runtime_settings.h"

#include "support/app_error_assertions.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

class LoadRuntimeSettingsTest : public CodexHomeTest {
protected:
    // Stores `entry` through set_runtime, then loads the settings afresh from the engine's paths
    // and the Codex home.
    Json load_with(const Json& entry) {
        set_runtime(entry);
        return load_runtime_settings(engine().paths, codex_home_);
    }
};

TEST_F(LoadRuntimeSettingsTest, DefaultsWithoutAnyStateFile) {
    home_.set("USERPROFILE", "/profile");  // a Windows variable: it plays no part here
    Json settings = load_runtime_settings(engine().paths, codex_home_);
    EXPECT_EQ(settings, (Json{{"codexCommand", "cli:codex"},
                              {"codexWorkdir", (home_.root() / "home").string()},
                              {"configDir", codex_home_.string()},
                              {"conversationMode", "shared"},
                              {"conversationProviderAlias", "OpenAI"}}));

    // A state file whose top level is an array, or that is not valid JSON, still yields the
    // defaults instead of an error.
    write_file(engine().paths.state_path, "[1, 2]");
    EXPECT_EQ(Json(load_runtime_settings(engine().paths, codex_home_))["conversationMode"], "shared");
    write_file(engine().paths.state_path, "{broken");
    EXPECT_EQ(Json(load_runtime_settings(engine().paths, codex_home_))["conversationProviderAlias"], "OpenAI");
}

TEST_F(LoadRuntimeSettingsTest, StoredValuesAreNormalisedOnTheWayIn) {
    struct Case {
        Json entry;
        const char* key;
        Json expected;
    };
    // A padded "  CODEX " becomes "cli:codex", while non-string and null values fall back to their
    // defaults. A mode is kept only when spelt exactly "perProfile". An alias is trimmed and has
    // its inner spaces turned to dashes, and an empty alias becomes "provider".
    const Case cases[] = {
        {{{"codexCommand", "  CODEX "}}, "codexCommand", "cli:codex"},
        {{{"codexCommand", " cli:/usr/bin/codex\t"}}, "codexCommand", "cli:/usr/bin/codex"},
        {{{"codexCommand", 5}}, "codexCommand", "cli:codex"},
        {{{"codexCommand", "OpenAI.Codex_2p2nqsd0c76g0!App"}}, "codexCommand", "OpenAI.Codex_2p2nqsd0c76g0!App"},
        {{{"codexWorkdir", "   "}}, "codexWorkdir", (/*default*/ std::string())},
        {{{"codexWorkdir", " /w "}}, "codexWorkdir", " /w "},
        {{{"conversationMode", "PerProfile"}}, "conversationMode", "shared"},
        {{{"conversationMode", "perProfile"}}, "conversationMode", "perProfile"},
        {{{"conversationProviderAlias", "my alias"}}, "conversationProviderAlias", "my-alias"},
        {{{"conversationProviderAlias", ""}}, "conversationProviderAlias", "provider"},
        {{{"conversationProviderAlias", " My.Alias "}}, "conversationProviderAlias", "My.Alias"},
        {{{"conversationProviderAlias", nullptr}}, "conversationProviderAlias", "OpenAI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.dump());
        // An empty expected value marks the blank-workdir case, whose default, root/home, is known
        // only at run time.
        Json expected = c.expected == "" ? Json((home_.root() / "home").string()) : c.expected;
        EXPECT_EQ(load_with(c.entry)[c.key], expected);
    }
}

TEST_F(LoadRuntimeSettingsTest, ALineBreakInTheLaunchTargetFails) {
    // Both a line feed and a lone carriage return are refused.
    for (const char* command : {"cli:codex\n--x", "a\rb"}) {
        EXPECT_APP_ERROR(load_with({{"codexCommand", command}}), "Codex launch target contains unsupported characters")
            << command;
    }
    // An inner tab passes and is kept as written, though a trailing tab is trimmed in the cases
    // above.
    EXPECT_EQ(load_with({{"codexCommand", "cli:codex\t--x"}})["codexCommand"], "cli:codex\t--x");
}

}  // namespace
}  // namespace hl::test
