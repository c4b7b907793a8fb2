// list_saved_providers, save_provider and delete_saved_provider.
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

class ProviderLibraryTest : public CodexHomeTest {
protected:
    Json by_id(const Json& list, std::string_view id) {
        for (const Json& record : list)
            if (record["id"] == id) return record;
        ADD_FAILURE() << "no record " << id;
        return {};
    }
};

TEST_F(ProviderLibraryTest, SaveReturnsTheStoredRecord) {
    EXPECT_APP_ERROR(call("save_provider", Json::object()), "invalid Provider Base URL: relative URL without a base");
    Json saved = call("save_provider", {{"baseUrl", "https://h.test/"}, {"apiKey", "sk"}});
    EXPECT_EQ(saved, (Json{{"apiKey", ""}, {"baseUrl", "https://h.test"}, {"hasApiKey", true}, {"id", "provider"},
                           {"model", "gpt-5.5"}, {"providerName", "provider"}, {"reasoningEffort", "high"},
                           {"requiresOpenaiAuth", true}, {"wireApi", "responses"}}));
    saved = call("save_provider",
                 {{"provider", {{"id", "provider"}, {"editedId", "provider"}, {"baseUrl", "https://h2.test"}, {"clearApiKey", true}}}});
    EXPECT_EQ(saved["hasApiKey"], false);
    EXPECT_EQ(call("list_saved_providers").size(), 1u);
}

// A single save is bounded as an import is: 20 MiB.
TEST_F(ProviderLibraryTest, ASaveIsBoundedAsAnImportIs) {
    const auto save = [&](std::size_t key_bytes) {
        return call("save_provider", {{"provider", {{"id", "big"}, {"baseUrl", "https://h.test"}, {"apiKey", std::string(key_bytes, 'k')}}}});
    };
    EXPECT_APP_ERROR(save(20 * 1024 * 1024), "provider exceeds upload limit");
    EXPECT_TRUE(call("list_saved_providers").empty());
    EXPECT_EQ(save(1024 * 1024)["id"], "big");
}

TEST_F(ProviderLibraryTest, ListMergesConfigTablesCaseInsensitively) {
    call("save_provider", {{"provider", {{"id", "work"}, {"providerName", "Saved Work"}, {"baseUrl", "https://old.test"},
                                         {"model", "m"}, {"apiKey", "sk"}}}});
    call("save_provider", {{"provider", {{"id", "alpha"}, {"baseUrl", "https://a.test"}}}});
    write_file(config_path(),
               "model = \"top\"\nmodel_reasoning_effort = \"minimal\"\nmodel_provider = \"Other\"\n"
               "[model_providers.Work]\nname = \"Work\"\nbase_url = \"https://new.test//\"\nwire_api = \"chat\"\n"
               "requires_openai_auth = false\n"
               "[model_providers.Other]\nbase_url = \"https://o.test\"\nmodel = \"om\"\n"
               "[model_providers.nourl]\nname = \"x\"\n"
               "[model_providers.badurl]\nbase_url = 5\n");
    Json list = call("list_saved_providers");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["id"], "Other");  // active first
    EXPECT_EQ(list[0], (Json{{"active", true}, {"apiKey", ""}, {"baseUrl", "https://o.test"}, {"hasApiKey", false},
                             {"id", "Other"}, {"model", "om"}, {"providerName", "Other"}, {"reasoningEffort", "high"},
                             {"requiresOpenaiAuth", true}, {"source", "config"}, {"wireApi", "responses"}}));
    EXPECT_EQ(list[1]["id"], "alpha");
    // Codex refuses wire API chat: listed, with the reason the page shows instead of a switch button.
    EXPECT_THAT(list[2]["notSwitchableReason"].get<std::string>(), testing::HasSubstr("wire API \"chat\""));
    list[2].erase("notSwitchableReason");
    // The saved key belongs to old.test, not to the new.test this entry names.
    EXPECT_EQ(list[2], (Json{{"active", false}, {"apiKey", ""}, {"baseUrl", "https://new.test"}, {"hasApiKey", false},
                             {"id", "Work"}, {"model", "top"}, {"providerName", "Work"}, {"reasoningEffort", "high"},
                             {"requiresOpenaiAuth", false}, {"source", "saved+config"}, {"wireApi", "chat"}}));

    // A wire_api that is neither known text is said apart as written, and wireApi keeps to its set.
    write_file(config_path(), "[model_providers.odd]\nbase_url = \"https://odd.test\"\nwire_api = \"Responses\"\n");
    const Json odd = by_id(call("list_saved_providers"), "odd");
    EXPECT_EQ(odd["unknownWireApi"], "Responses");
    EXPECT_EQ(odd["wireApi"], "responses");

    // An inline model_providers table lists nothing from config.toml; a broken file is no error.
    write_file(config_path(), "model_providers = { x = { base_url = \"https://x\" } }\n");
    EXPECT_EQ(call("list_saved_providers").size(), 2u);
    write_file(config_path(), "[model_providers.x\n");
    EXPECT_EQ(call("list_saved_providers").size(), 2u);
    // A file that isn't UTF-8 text is treated like one that doesn't parse.
    write_file(config_path(), "\xff");
    EXPECT_EQ(call("list_saved_providers", Json::object()).size(), 2u);
}

TEST_F(ProviderLibraryTest, StoredIdsThatDifferOnlyInCaseAreBothListed) {
    call("save_provider", {{"provider", {{"id", "Work"}, {"providerName", "Upper"}, {"baseUrl", "https://u.test"}}}});
    call("save_provider", {{"provider", {{"id", "work"}, {"providerName", "Lower"}, {"baseUrl", "https://l.test"}}}});
    Json list = call("list_saved_providers");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(by_id(list, "Work")["providerName"], "Upper");
    EXPECT_EQ(by_id(list, "work")["providerName"], "Lower");

    // A config.toml table joins the saved provider of its exact key; the other stays listed as saved.
    write_file(config_path(), "[model_providers.work]\nbase_url = \"https://c.test\"\n");
    list = call("list_saved_providers");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(by_id(list, "work")["source"], "saved+config");
    EXPECT_EQ(by_id(list, "Work")["source"], "saved");
    // Without an exact match, it joins one of them regardless of case, as before.
    write_file(config_path(), "[model_providers.WORK]\nbase_url = \"https://c.test\"\n");
    list = call("list_saved_providers");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(by_id(list, "WORK")["source"], "saved+config");
}

TEST_F(ProviderLibraryTest, ASaveWithoutAnIdNeverReplacesAProviderWhoseNameGivesTheSameId) {
    call("save_provider", {{"provider", {{"providerName", "My Proxy"}, {"baseUrl", "https://mine.test"}, {"apiKey", "sk-mine"}}}});
    const std::string refusal =
        "a saved provider named \"My Proxy\" already has the id my-proxy; give this provider its own id, or edit that one";
    struct Case {
        Json input;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {{{"providerName", "my proxy"}, {"baseUrl", "https://other.test"}, {"apiKey", "sk-other"}}, refusal},
        // The same name is no licence either: only the form opened on the row saves over it.
        {{{"providerName", "My Proxy"}, {"baseUrl", "https://mine2.test"}}, refusal},
        {{{"id", "  "}, {"providerName", "My Proxy 2"}, {"baseUrl", "https://other.test"}}, std::nullopt},
        {{{"editedId", "my-proxy"}, {"providerName", "My Proxy"}, {"baseUrl", "https://mine.test/v2"}}, std::nullopt},
        {{{"editedId", "my-proxy"}, {"id", "my-proxy"}, {"providerName", "My Proxy!"}, {"baseUrl", "https://mine.test/v3"}},
         std::nullopt},
    };
    EXPECT_APP_ERROR(call("switch_provider", {{"input", cases[0].input}}), refusal);
    for (const Case& c : cases) {
        if (c.error) {
            EXPECT_APP_ERROR(call("save_provider", {{"provider", c.input}}), *c.error) << c.input;
        } else {
            EXPECT_NO_THROW(call("save_provider", {{"provider", c.input}})) << c.input;
        }
    }
    Json list = call("list_saved_providers");
    EXPECT_EQ(by_id(list, "my-proxy")["providerName"], "My Proxy!");
    EXPECT_EQ(by_id(list, "my-proxy")["hasApiKey"], true);
    EXPECT_EQ(by_id(list, "my-proxy-2")["providerName"], "My Proxy 2");
}

TEST_F(ProviderLibraryTest, OnlyASavedProviderThatIsNotActiveCanBeDeleted) {
    call("switch_provider", {{"id", "live"}, {"baseUrl", "https://live.test"}});
    call("save_provider", {{"provider", {{"id", "OpenAI"}, {"baseUrl", "https://elsewhere.test"}}}});

    EXPECT_APP_ERROR(call("delete_saved_provider", {{"id", "live"}}), "cannot delete the active provider");
    // Its id names the live table, but its values differ: not active, so it goes.
    Json list = call("delete_saved_provider", {{"id", "OpenAI"}, {"configDir", codex_home_.string()}});
    EXPECT_EQ(by_id(list, "OpenAI")["source"], "config");
    EXPECT_EQ(by_id(list, "live")["active"], true);
    // An id the library doesn't hold, and a row config.toml alone defines, delete nothing and say so.
    for (const char* id : {"nothing", "OpenAI"})
        EXPECT_APP_ERROR(call("delete_saved_provider", {{"id", id}}), "provider not found") << id;
    EXPECT_EQ(call("list_saved_providers"), list);
}

}  // namespace
}  // namespace hl::test
