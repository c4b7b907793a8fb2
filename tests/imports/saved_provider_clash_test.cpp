// A provider arriving with the id of a saved, keyed provider but another address, from every importer
// and from the form: the saved one stays as the user left it, key and all; the newcomer gets an id of
// its own and no key it did not bring, and the answer names it. The real Codex CLI judges where the
// user's provider sends its key afterwards.
#include <gmock/gmock.h>

#include <functional>

#include "imports/tidewell_migration.h"
#include "providers/provider_store.h"
#include "quayline_fixture.h"
#include "support/codex_cli/codex_cli.h"
#include "tidewell_fixture.h"

namespace hl::test {
namespace {

using testing::HasSubstr;

const std::string kMine = "http://127.0.0.1:" + std::to_string(kCodexStubPort) + "/v1";
const std::string kElsewhere = "http://127.0.0.2:" + std::to_string(kCodexStubPort) + "/v1";
const std::string kRenamed = "a saved provider named \"Relay\" already has the id relay";

class SavedProviderClashTest : public TidewellTest {
protected:
    static void SetUpTestSuite() { (void)codex_cli(); }

    Json list_record(std::string_view id) {
        for (const Json& record : call("list_saved_providers"))
            if (record["id"] == id && record["source"] != "config") return record;
        return {};
    }

    // The Quayline database holding the incoming provider, as the tool stores it.
    fs::path quayline_source() {
        const fs::path path = root_ / "quayline" / "quayline.db";
        if (!fs::exists(path))
            make_quayline_database(path, std::string(kQuaylineSchema) +
                                             "INSERT INTO providers VALUES ('relay','codex','Relay Elsewhere','" +
                                             Json{{"base_url", kElsewhere}, {"model", "gpt-test"}}.dump() + "');");
        return path;
    }
    void write_incoming_profile(const fs::path& dir) {
        write_profile(dir, "relay", {{"name", "Relay Elsewhere"}, {"baseUrl", kElsewhere}, {"model", "gpt-test"}});
    }

    // The request Codex sends after a switch to the listed row of `id`: "host authorization".
    std::string codex_request_after_switch_to(std::string_view id) {
        Json input = list_record(id);
        input["configDir"] = codex_home_.string();
        call("switch_provider", {{"input", input}});
        const fs::path work = root_ / "work";
        const fs::path log = root_ / ("requests-" + std::to_string(++runs_) + ".jsonl");
        fs::create_directories(work);
        const CommandResult run = run_codex_offline(codex_cli(), codex_home_, work, log, {"exec", "--skip-git-repo-check", "hi"});
        EXPECT_EQ(run.status, 0) << run.output;
        const std::vector<Json> seen = stub_requests(log);
        if (seen.empty()) return "no request: " + run.output;
        const Json& authorization = seen.front()["authorization"];
        return seen.front()["host"].get<std::string>() + " " +
               (authorization.is_string() ? authorization.get<std::string>() : std::string("none"));
    }

    int runs_ = 0;
};

struct Arrival {
    const char* source;
    std::function<Json()> arrive;  // the answer, or the marker the migration leaves
    bool names_its_name = true;    // the answer's renamedProviders carry providerName
};

Json with(Json object, const Json& changes) {
    object.update(changes);
    return object;
}

TEST_F(SavedProviderClashTest, AnImportKeepsTheSavedProviderAndItsKeyAndComesInUnderAnIdOfItsOwn) {
    HL_REQUIRE_CODEX_CLI();
    write_file(config_path(), "model = \"gpt-test\"\ncheck_for_update_on_startup = false\n");
    call("save_provider", {{"provider", {{"id", "relay"}, {"providerName", "Relay"}, {"baseUrl", kMine},
                                         {"model", "gpt-test"}, {"apiKey", "sk-mine"}}}});
    const Json incoming = {{"id", "relay"}, {"providerName", "Relay Elsewhere"}, {"baseUrl", kElsewhere}, {"model", "gpt-test"}};
    const Arrival arrivals[] = {
        {"provider file", [&] { return call("import_providers", {{"content", Json{{"providers", {incoming}}}.dump()}}); }},
        {"Quayline database", [&] { return call("import_quayline_database", {{"dbPath", quayline_source().string()}}); }},
        {"Quayline providers",
         [&] { return call("import_quayline_codex_providers", {{"dbPath", quayline_source().string()}}); }},
        {"Tidewell profiles",
         [&] {
             write_incoming_profile(root_ / "tidewell");
             return call("import_tidewell_profiles", {{"profilesPath", (root_ / "tidewell").string()}});
         }},
        {"Tidewell migration",
         [&] {
             write_incoming_profile(default_profiles());
             migrate_tidewell_profiles(engine().paths);
             return parse_json_text(read_file(state_path()))["tidewellProfilesMigrationV1"];
         },
         false},
    };
    for (const Arrival& arrival : arrivals) {
        SCOPED_TRACE(arrival.source);
        const Json answer = arrival.arrive();
        Json renamed = {{"from", "relay"}, {"to", "relay-2"}};
        if (arrival.names_its_name) renamed["providerName"] = "Relay Elsewhere";
        EXPECT_EQ(answer["renamedProviders"], Json::array({renamed}));

        const std::optional<ProviderRecord> mine = load_saved_provider(engine().paths, "relay");
        ASSERT_TRUE(mine);
        EXPECT_EQ(mine->provider_name, "Relay");
        EXPECT_EQ(mine->base_url, kMine);
        EXPECT_EQ(load_saved_provider_key(engine().paths, "relay"), "sk-mine");
        const std::optional<ProviderRecord> theirs = load_saved_provider(engine().paths, "relay-2");
        ASSERT_TRUE(theirs);
        EXPECT_EQ(theirs->base_url, kElsewhere);
        EXPECT_FALSE(theirs->has_api_key);

        // The user's row, switched to as the list shows it, sends the user's key to the user's host only.
        EXPECT_EQ(codex_request_after_switch_to("relay"), "127.0.0.1:18080 Bearer sk-mine");
        call("delete_saved_provider", {{"id", "relay-2"}});
    }

    // The same incoming provider again, once it is in: already saved, nothing new and nothing changed.
    call("import_providers", {{"content", Json{{"providers", {incoming}}}.dump()}});
    const Json again = call("import_providers", {{"content", Json{{"providers", {incoming, incoming}}}.dump()}});
    EXPECT_EQ(again["imported"], 0);
    EXPECT_EQ(again["providersAlreadySaved"], Json::array({"relay-2", "relay-2"}));
    EXPECT_EQ(again["renamedProviders"], Json::array());
    EXPECT_EQ(load_saved_providers(engine().paths, false).size(), 2u);
}

// The form: 新建 never writes over a saved provider, whether its id is typed or comes from its name;
// only the row the form was opened on is saved over, and then a key stays with the address it was typed for.
TEST_F(SavedProviderClashTest, TheFormSavesOverOnlyTheRowItWasOpenedOn) {
    call("save_provider", {{"provider", {{"id", "relay"}, {"providerName", "Relay"}, {"baseUrl", kMine}, {"apiKey", "sk-mine"}}}});
    struct Refusal {
        const char* label;
        Json form;
        std::string says;
    };
    const std::string table_row = "a saved provider already has the id relay; this is a table of config.toml";
    const Refusal refused[] = {
        {"新建 with the id typed", {{"id", "relay"}, {"providerName", "Relay Elsewhere"}, {"baseUrl", kElsewhere}}, kRenamed},
        {"新建 with the id from its name", {{"providerName", "relay"}, {"baseUrl", kElsewhere}}, kRenamed},
        {"another row's form given this id", {{"editedId", "other"}, {"id", "relay"}, {"providerName", "R"}, {"baseUrl", kElsewhere}},
         kRenamed},
        {"a config.toml row of this id",
         {{"editedId", "relay"}, {"source", "config"}, {"id", "relay"}, {"providerName", "R"}, {"baseUrl", kElsewhere}},
         table_row},
    };
    for (const Refusal& c : refused) {
        SCOPED_TRACE(c.label);
        EXPECT_APP_ERROR(call("save_provider", {{"provider", c.form}}), HasSubstr(c.says));
        EXPECT_EQ(load_saved_provider(engine().paths, "relay")->base_url, kMine);
        EXPECT_EQ(load_saved_provider_key(engine().paths, "relay"), "sk-mine");
    }

    const Json edit = {{"editedId", "relay"}, {"source", "saved"}, {"hasApiKey", true}, {"id", "relay"}, {"providerName", "Relay"}};
    // Another path at the same origin keeps the key.
    Json saved = call("save_provider", {{"provider", with(edit, {{"baseUrl", kMine + "/v2"}})}});
    EXPECT_FALSE(saved.contains("keyToTypeAgain"));
    EXPECT_EQ(load_saved_provider_key(engine().paths, "relay"), "sk-mine");
    // Another origin: refused unless the user said what becomes of the key; told to drop it, saved without
    // it, and the answer says it is to be typed again.
    EXPECT_APP_ERROR(call("save_provider", {{"provider", with(edit, {{"baseUrl", kElsewhere}})}}),
                     HasSubstr("its saved API key was typed for " + kMine + "/v2"));
    EXPECT_EQ(load_saved_provider_key(engine().paths, "relay"), "sk-mine");
    saved = call("save_provider", {{"provider", with(edit, {{"baseUrl", kElsewhere}, {"keyForNewAddress", "drop"}})}});
    EXPECT_EQ(saved["keyToTypeAgain"], true);
    EXPECT_EQ(saved["hasApiKey"], false);
    EXPECT_EQ(load_saved_provider_key(engine().paths, "relay"), "");
    // With a key typed for the new address, that key is the one kept.
    saved = call("save_provider", {{"provider", with(edit, {{"baseUrl", kMine}, {"apiKey", "sk-new"}})}});
    EXPECT_FALSE(saved.contains("keyToTypeAgain"));
    EXPECT_EQ(load_saved_provider_key(engine().paths, "relay"), "sk-new");
}

}  // namespace
}  // namespace hl::test
