#include "runtime_settings/runtime_settings.h"

#include "providers/provider_fixture.h"

namespace hl::test {
namespace {

class LoadRuntimeSettingsTest : public ProviderFixture {
protected:
    Json load_with(const Json& entry) {
        set_runtime(entry);
        return load_runtime_settings(engine().paths, home());
    }
};

TEST_F(LoadRuntimeSettingsTest, DefaultsWithoutAnyStateFile) {
    temp_.set("USERPROFILE", "/profile");
    Json settings = load_runtime_settings(engine().paths, home());
    EXPECT_EQ(settings, (Json{{"codexCommand", "cli:codex"},
                              {"codexWorkdir", "/profile"},
                              {"configDir", home().string()},
                              {"conversationMode", "shared"},
                              {"conversationProviderAlias", "OpenAI"}}));
    temp_.set("USERPROFILE", std::nullopt);
    EXPECT_EQ(Json(load_runtime_settings(engine().paths, home()))["codexWorkdir"], (temp_.root() / "home").string());

    write_text(engine().paths.state_path, "[1, 2]");
    EXPECT_EQ(Json(load_runtime_settings(engine().paths, home()))["conversationMode"], "shared");
    write_text(engine().paths.state_path, "{broken");
    EXPECT_EQ(Json(load_runtime_settings(engine().paths, home()))["conversationProviderAlias"], "OpenAI");
}

TEST_F(LoadRuntimeSettingsTest, StoredValuesAreNormalisedOnTheWayIn) {
    struct Case {
        Json entry;
        const char* key;
        Json expected;
    };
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
        Json expected = c.expected == "" ? Json((temp_.root() / "home").string()) : c.expected;
        EXPECT_EQ(load_with(c.entry)[c.key], expected);
    }
}

TEST_F(LoadRuntimeSettingsTest, ALineBreakInTheLaunchTargetFails) {
    for (const char* command : {"cli:codex\n--x", "a\rb"}) {
        try {
            load_with({{"codexCommand", command}});
            ADD_FAILURE() << "loaded";
        } catch (const AppError& error) {
            EXPECT_EQ(error.text(), "Codex launch target contains unsupported characters");
        }
    }
    EXPECT_EQ(load_with({{"codexCommand", "cli:codex\t--x"}})["codexCommand"], "cli:codex\t--x");
}

}  // namespace
}  // namespace hl::test
