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
    saved = call("save_provider", {{"provider", {{"id", "provider"}, {"baseUrl", "https://h2.test"}, {"clearApiKey", true}}}});
    EXPECT_EQ(saved["hasApiKey"], false);
    EXPECT_EQ(call("list_saved_providers").size(), 1u);
}

// A record the page sends whole is read member by member by its declaration: a misspelt member or one
// of another type is refused naming it, and nothing is saved or switched (a save without its key
// answered success before).
TEST_F(ProviderLibraryTest, ARecordsMembersAreReadByTheirDeclaredTypes) {
    const Json form = {{"id", "work"}, {"providerName", "Work"}, {"baseUrl", "https://work.test/v1"}};
    const auto with = [](Json record, const Json& changes) {
        record.update(changes);
        return record;
    };
    const std::string form_members = "`id`, `providerName`, `baseUrl`, `model`, `apiKey`, `wireApi`, "
                                     "`reasoningEffort`, `requiresOpenaiAuth`, `hasApiKey`, `apiKeyError`, `source`";
    const struct {
        const char* operation;
        Json arguments;
        std::string refusal;
    } cases[] = {
        {"save_provider", {{"provider", with(form, {{"apikey", "sk-new"}})}},
         "unknown field `apikey`, expected one of " + form_members + ", `clearApiKey`"},
        {"save_provider", with(form, {{"apikey", "sk-new"}}), "unknown field `apikey`, expected one of " + form_members + ", `clearApiKey`"},
        {"save_provider", {{"provider", with(form, {{"apiKey", 5}})}}, "apiKey: invalid type: integer `5`, expected a string"},
        {"save_provider", {{"provider", with(form, {{"requiresOpenaiAuth", "no"}})}},
         "requiresOpenaiAuth: invalid type: string \"no\", expected a boolean"},
        {"save_provider", {{"provider", with(form, {{"clearApiKey", 1}})}}, "clearApiKey: invalid type: integer `1`, expected a boolean"},
        {"save_provider", {{"provider", with(form, {{"apiKeyError", false}})}}, "apiKeyError: invalid type: boolean `false`, expected a string"},
        {"test_provider_connection", {{"provider", with(form, {{"apikey", "sk-new"}})}},
         "unknown field `apikey`, expected one of " + form_members},
        {"switch_provider", {{"input", with(form, {{"modle", "m"}})}}, "unknown field `modle`"},
        {"switch_provider", {{"input", with(form, {{"active", "yes"}})}}, "active: invalid type: string \"yes\", expected a boolean"},
        {"update_runtime_settings", {{"input", {{"codexComand", "codex"}}}}, "unknown field `codexComand`"},
        {"save_prompt", {{"prompt", {{"title", "t"}, {"filename", ""}, {"content", ""}, {"contents", "c"}}}},
         "unknown field `contents`, expected one of `id`, `title`, `filename`, `content`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        EXPECT_APP_ERROR(call(c.operation, c.arguments), testing::StartsWith(c.refusal));
    }
    EXPECT_TRUE(call("list_saved_providers").empty());
    EXPECT_TRUE(call("list_saved_prompts").empty());
    // A row sent back as the listing gave it, the listing's own members included, is a declared record.
    call("save_provider", {{"provider", with(form, {{"apiKey", "sk-work"}})}});
    const Json row = call("list_saved_providers").at(0);
    EXPECT_EQ(call("switch_provider", {{"input", with(row, {{"configDir", codex_home_.string()}})}})["activeProviderId"], "work");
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
        {{{"id", "  "}, {"providerName", "My Proxy 2"}, {"baseUrl", "https://other.test"}}, std::nullopt},
        {{{"providerName", "My Proxy"}, {"baseUrl", "https://mine2.test"}}, std::nullopt},  // the same provider, edited
        {{{"id", "my-proxy"}, {"providerName", "My Proxy!"}, {"baseUrl", "https://mine3.test"}}, std::nullopt},  // by its id
    };
    for (const Case& c : cases) {
        if (c.error) {
            EXPECT_APP_ERROR(call("save_provider", {{"provider", c.input}}), *c.error) << c.input;
            EXPECT_APP_ERROR(call("switch_provider", {{"input", c.input}}), *c.error) << c.input;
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
