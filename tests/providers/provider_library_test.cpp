// list_saved_providers, save_provider and delete_saved_provider.
#include <set>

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
         "unknown field `apikey`, expected one of " + form_members + ", `editedId`, `clearApiKey`"},
        {"save_provider", with(form, {{"apikey", "sk-new"}}), "unknown field `apikey`, expected one of " + form_members + ", `editedId`, `clearApiKey`"},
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

TEST_F(ProviderLibraryTest, ConfigTablesAreListedWithTheirOwnValues) {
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
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]["id"], "Other");  // active first
    EXPECT_EQ(list[0], (Json{{"active", true}, {"apiKey", ""}, {"baseUrl", "https://o.test"}, {"hasApiKey", false},
                             {"id", "Other"}, {"model", "om"}, {"providerName", "Other"}, {"reasoningEffort", "high"},
                             {"requiresOpenaiAuth", true}, {"source", "config"}, {"wireApi", "responses"}}));
    EXPECT_EQ(list[1]["id"], "alpha");
    // The saved provider is listed as itself, with its key; the table of its id in another case and at
    // another origin is a row of its own.
    EXPECT_EQ(list[2], (Json{{"active", false}, {"apiKey", ""}, {"baseUrl", "https://old.test"}, {"hasApiKey", true},
                             {"id", "work"}, {"model", "m"}, {"providerName", "Saved Work"}, {"reasoningEffort", "high"},
                             {"requiresOpenaiAuth", true}, {"source", "saved"}, {"wireApi", "responses"}}));
    // Codex refuses wire API chat: listed, with the reason the page shows instead of a switch button.
    EXPECT_THAT(list[3]["notSwitchableReason"].get<std::string>(), testing::HasSubstr("wire API \"chat\""));
    list[3].erase("notSwitchableReason");
    EXPECT_EQ(list[3], (Json{{"active", false}, {"apiKey", ""}, {"baseUrl", "https://new.test"}, {"hasApiKey", false},
                             {"id", "Work"}, {"model", "top"}, {"providerName", "Work"}, {"reasoningEffort", "high"},
                             {"requiresOpenaiAuth", false}, {"source", "config"}, {"wireApi", "chat"}}));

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

// A table joins a saved provider only where it is that provider: the table of its exact id at its
// origin, or the live shared alias a switch wrote from it. Every saved provider is listed as itself.
TEST_F(ProviderLibraryTest, ATableJoinsOnlyTheSavedProviderItIs) {
    call("save_provider", {{"provider", {{"id", "work"}, {"providerName", "Lower"}, {"baseUrl", "https://w.test/v1"},
                                         {"model", "m"}, {"apiKey", "sk-w"}}}});
    call("save_provider", {{"provider", {{"id", "Work"}, {"providerName", "Upper"}, {"baseUrl", "https://u.test"}}}});
    call("save_provider", {{"provider", {{"id", "OpenAI"}, {"providerName", "OpenAI"}, {"baseUrl", "https://api.openai.test/v1"}}}});
    using Rows = std::set<std::string>;  // id:source:providerName:baseUrl of each row
    const Rows saved = {"OpenAI:saved:OpenAI:https://api.openai.test/v1", "Work:saved:Upper:https://u.test"};
    const auto with = [](Rows rows, std::initializer_list<const char*> more) {
        rows.insert(more.begin(), more.end());
        return rows;
    };
    const std::string shared_alias = "model = \"m\"\nmodel_provider = \"OpenAI\"\n[model_providers.OpenAI]\nname = \"Alias\"\n";
    struct Case {
        const char* name;
        std::string config;
        Rows rows;
    };
    const Case cases[] = {
        {"ExactIdSameOrigin", "[model_providers.work]\nname = \"Table\"\nbase_url = \"https://w.test/v2\"\n",
         with(saved, {"work:saved+config:Lower:https://w.test/v1"})},
        {"ExactIdOtherOrigin", "[model_providers.work]\nname = \"Table\"\nbase_url = \"https://x.test/v1\"\n",
         with(saved, {"work:config:Table:https://x.test/v1", "work:saved:Lower:https://w.test/v1"})},
        {"OtherCaseSameOrigin", "[model_providers.WORK]\nname = \"Table\"\nbase_url = \"https://w.test/v1\"\n",
         with(saved, {"WORK:config:Table:https://w.test/v1", "work:saved:Lower:https://w.test/v1"})},
        {"LiveAliasWrittenFromWork", shared_alias + "base_url = \"https://w.test/v1\"\n",
         with(saved, {"work:saved+config:Lower:https://w.test/v1"})},
        {"LiveAliasOfNoSavedProvider", shared_alias + "base_url = \"https://relay.test/v1\"\n",
         with(saved, {"OpenAI:config:Alias:https://relay.test/v1", "work:saved:Lower:https://w.test/v1"})},
        {"AliasAtTheSavedIdsOrigin", shared_alias + "base_url = \"https://api.openai.test/v2\"\n",
         {"OpenAI:saved+config:OpenAI:https://api.openai.test/v1", "Work:saved:Upper:https://u.test",
          "work:saved:Lower:https://w.test/v1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(config_path(), c.config);
        Rows rows;
        for (const Json& record : call("list_saved_providers"))
            rows.insert(record["id"].get<std::string>() + ":" + record["source"].get<std::string>() + ":" +
                        record["providerName"].get<std::string>() + ":" + record["baseUrl"].get<std::string>());
        EXPECT_EQ(rows, c.rows);
    }
    // The live alias joined to work: that row is active and holds its key.
    write_file(config_path(), cases[3].config);
    EXPECT_EQ(by_id(call("list_saved_providers"), "work")["active"], true);
}

// 编辑 and 切换 on a row of config.toml act on that table: neither writes over the saved provider that
// has its id, and the switch takes no saved key to the table's host.
TEST_F(ProviderLibraryTest, ATableRowNeverRewritesTheSavedProviderOfItsId) {
    call("save_provider", {{"provider", {{"id", "mine"}, {"providerName", "Mine"}, {"baseUrl", "https://mine.test/v1"},
                                         {"apiKey", "sk-mine"}}}});
    write_file(config_path(), "model = \"m\"\n[model_providers.mine]\nname = \"Hand\"\nbase_url = \"https://hand.test/v1\"\n");
    // The row of `mine` that is the saved provider, or the table.
    // As the page sends it: the row's members the form has, not the listing's own.
    const auto mine_row = [&](bool table) {
        for (Json record : call("list_saved_providers")) {
            if (record["id"] != "mine" || (record["source"] == "config") != table) continue;
            for (const char* listing_only : {"active", "notSwitchableReason", "unknownWireApi"}) record.erase(listing_only);
            return record;
        }
        ADD_FAILURE() << "no row of mine";
        return Json();
    };
    const Json table = mine_row(true);
    EXPECT_APP_ERROR(call("save_provider", {{"provider", table}}),
                     "a saved provider already has the id mine; this is a table of config.toml: give it an id of its "
                     "own to save it");
    for (int click = 0; click < 2; ++click)
        call("switch_provider", {{"input", mine_row(true)}});
    EXPECT_FALSE(fs::exists(auth_path()));
    const Json mine = mine_row(false);
    EXPECT_EQ(mine["providerName"], "Mine");
    EXPECT_EQ(mine["baseUrl"], "https://mine.test/v1");
    EXPECT_EQ(mine["hasApiKey"], true);
    // Under an id of its own it is saved as a new provider.
    Json renamed = table;
    renamed["id"] = "hand";
    EXPECT_EQ(call("save_provider", {{"provider", renamed}})["providerName"], "Hand");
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
    write_file(config_path(), read_file(config_path()) + "\n[model_providers.handmade]\nbase_url = \"https://h.test\"\n");
    // Its id names the live table, but its values differ: not active, so it goes.
    Json list = call("delete_saved_provider", {{"id", "OpenAI"}, {"configDir", codex_home_.string()}});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(by_id(list, "live")["active"], true);
    EXPECT_EQ(by_id(list, "live")["source"], "saved+config");
    // An id the library doesn't hold, and a row config.toml alone defines, delete nothing and say so.
    for (const char* id : {"nothing", "OpenAI", "handmade"})
        EXPECT_APP_ERROR(call("delete_saved_provider", {{"id", id}}), "provider not found") << id;
    EXPECT_EQ(call("list_saved_providers"), list);
}

// Two saved providers at one address: 当前 marks the one Codex was switched to, and stays on it while
// Codex uses what was written from it, its values saved since or not.
TEST_F(ProviderLibraryTest, CurrentMarksTheOneRowCodexUses) {
    for (const char* id : {"a", "b"})
        call("save_provider", {{"provider", {{"id", id}, {"baseUrl", "https://same.test/v1"}, {"model", "m"}}}});
    const auto active_rows = [&] {
        std::set<std::string> rows;
        for (const Json& record : call("list_saved_providers"))
            if (record.value("active", false)) rows.insert(record["id"].get<std::string>() + ":" + record["source"].get<std::string>());
        return rows;
    };
    for (const char* mode : {"shared", "perProfile"}) {
        SCOPED_TRACE(mode);
        set_runtime({{"conversationMode", mode}});
        for (const char* id : {"b", "a"}) {
            call("switch_provider", {{"input", by_id(call("list_saved_providers"), id)}});
            EXPECT_EQ(active_rows(), std::set<std::string>{std::string(id) + ":saved+config"});
        }
        // The user saved another model for the active row and kept Codex as it is.
        call("save_provider", {{"provider", {{"editedId", "a"}, {"id", "a"}, {"baseUrl", "https://same.test/v1"}, {"model", "m2"}}}});
        EXPECT_EQ(active_rows(), std::set<std::string>{"a:saved+config"});
        call("save_provider", {{"provider", {{"editedId", "a"}, {"id", "a"}, {"baseUrl", "https://same.test/v1"}, {"model", "m"}}}});
    }
}

}  // namespace
}  // namespace hl::test
