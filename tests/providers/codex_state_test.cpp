#include "providers/codex_state.h"

#include "providers/provider_store.h"
#include "providers/provider_wire.h"
#include "storage/app_db.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

class CodexStateTest : public CodexHomeTest {
protected:
    void save(const Json& input) {
        SQLite::Database db = open_app_db(engine().paths);
        upsert_provider_row(db, validate_provider_input(deserialize_provider_input(input)));
    }
    Json active() {
        auto id = resolve_active_provider_id(engine().paths, codex_home_);
        return id ? Json(*id) : Json();
    }
    // A live configuration naming the provider table `key`.
    void live(std::string_view key, std::string_view effort_line = "model_reasoning_effort = \"high\"\n",
              std::string_view table = "base_url = \"HTTPS://Api.Test/v1//\"\n") {
        write_file(config_path(), "model = \"m\"\n" + std::string(effort_line) + "model_provider = \"" +
                                      std::string(key) + "\"\n[model_providers." + std::string(key) + "]\n" +
                                      std::string(table));
    }
};

TEST_F(CodexStateTest, EmptyHomeAndInvalidToml) {
    Json state = call("get_codex_state");
    EXPECT_EQ(state, (Json{{"activeProviderId", nullptr}, {"authExists", false}, {"codexDir", codex_home_.string()},
                           {"configExists", false}, {"configProblem", nullptr}, {"configText", ""},
                           {"configUnreadable", false}, {"instructionEnabled", false},
                           {"instructionFile", nullptr}, {"model", ""}, {"modelProvider", ""},
                           {"reasoningEffort", "high"}}));

    write_file(config_path(), "model = \"m\"\nbroken =\n");
    fs::create_directories(codex_home_ / "auth.json");  // a directory is not a file
    state = call("get_codex_state", {{"configDir", codex_home_.string()}});
    EXPECT_EQ(state["configText"], "model = \"m\"\nbroken =\n");
    // Shown as it is, with why Codex can't use it.
    EXPECT_THAT(state["configProblem"].get<std::string>(),
                ::testing::StartsWith("config.toml does not parse: TOML parse error at line 2, column"));
    EXPECT_EQ(state["configUnreadable"], false);
    EXPECT_EQ(state["model"], "");
    EXPECT_EQ(state["configExists"], true);
    EXPECT_EQ(state["authExists"], false);

    write_file(config_path(), "model = 5\nmodel_reasoning_effort = \"XHIGH\"\nmodel_instructions_file = \"i.md\"\n");
    state = call("get_codex_state");
    EXPECT_EQ(state["model"], "");
    EXPECT_EQ(state["reasoningEffort"], "XHIGH");
    EXPECT_EQ(state["instructionEnabled"], true);
    EXPECT_EQ(state["instructionFile"], "i.md");
    EXPECT_EQ(state["configProblem"], nullptr);
}

// A file that can't be shown is never answered as an empty, unconfigured one: the state says why.
TEST_F(CodexStateTest, AConfigThatIsNotTextSaysWhy) {
    write_file(config_path(), "model = \"m\"\n# caf\xe9\n");
    Json state = call("get_codex_state");
    EXPECT_EQ(state["configProblem"], "config.toml is not UTF-8 text: byte 17 (line 2) is not valid UTF-8");
    EXPECT_EQ(state["configUnreadable"], true);
    EXPECT_EQ(state["configText"], "");
    EXPECT_EQ(state["configExists"], true);

    fs::remove(config_path());
    fs::create_directories(config_path());  // there, but no file to read
    state = call("get_codex_state");
    EXPECT_THAT(state["configProblem"].get<std::string>(), ::testing::StartsWith("config.toml could not be read: "));
    EXPECT_EQ(state["configUnreadable"], true);
}

// A file that parses but that Codex refuses to load looks no finer than one that doesn't parse.
TEST_F(CodexStateTest, AConfigCodexRefusesSaysWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"profile = \"work\"\nmodel = \"m\"\n", "a root `profile` key"},
        {"model = \"m\"\n[model_providers.openai]\nbase_url = \"https://x.test\"\n", "built-in providers"},
        {"model = \"m\"\nmodel_providers = { ollama = { base_url = \"https://x.test\" } }\n", "built-in providers"},
    };
    for (const auto& [config, problem] : cases) {
        write_file(config_path(), config);
        const Json state = call("get_codex_state");
        EXPECT_THAT(state["configProblem"].get<std::string>(), ::testing::HasSubstr(problem)) << config;
        EXPECT_EQ(state["configUnreadable"], false);
        EXPECT_EQ(state["configText"], config);
        EXPECT_EQ(state["model"], "m");
    }
}

TEST_F(CodexStateTest, MatchesOnModelEffortUrlAndWireApi) {
    save({{"id", "a"}, {"baseUrl", "https://api.test/v1"}, {"model", "m"}, {"wireApi", "responses"}});
    live("OpenAI");
    EXPECT_EQ(active(), "a");  // the shared alias: the table's values decide

    live("OpenAI", "model_reasoning_effort = \"HIGH\"\n", "base_url = \"https://api.test/v1\"\nwire_api = \"RESPONSES\"\n");
    EXPECT_EQ(active(), "a");
    live("OpenAI", "", "base_url = \"https://api.test/v1\"\nwire_api = \"chat\"\n");
    EXPECT_EQ(active(), nullptr);
    live("OpenAI", "model_reasoning_effort = \"low\"\n");
    EXPECT_EQ(active(), nullptr);
    write_file(config_path(), "model = \"M\"\nmodel_provider = \"OpenAI\"\n[model_providers.OpenAI]\nbase_url = \"https://api.test/v1\"\n");
    EXPECT_EQ(active(), nullptr);
    write_file(config_path(), "model = \"m\"\nmodel_provider = \"OpenAI\"\n[model_providers]\nOpenAI = { base_url = \"https://api.test/v1\" }\n");
    EXPECT_EQ(active(), nullptr);
    write_file(config_path(), "model = \"m\"\nmodel_provider = \"OpenAI\"\nmodel_providers.OpenAI.base_url = \"https://api.test/v1\"\n");
    EXPECT_EQ(active(), "a");

    // The saved side is compared the same way: case and trailing slashes of its URL don't count.
    save({{"id", "a"}, {"baseUrl", "HTTPS://Other.Test/v2/"}, {"model", "m"}});
    live("OpenAI", "", "base_url = \"https://other.test/V2\"\n");
    EXPECT_EQ(active(), "a");
    live("OpenAI", "", "base_url = \"https://other.test/v3\"\n");
    EXPECT_EQ(active(), nullptr);
}

// Several saved providers at one address: the row Codex uses is told from what the files hold, never
// two rows and never a guess.
TEST_F(CodexStateTest, SeveralCandidatesAreToldApartByTheTableItsNameAndTheKey) {
    save({{"id", "a"}, {"baseUrl", "https://api.test/v1"}, {"model", "m"}, {"apiKey", "sk-a"}});
    save({{"id", "b"}, {"baseUrl", "https://api.test/v1"}, {"model", "m"}, {"apiKey", "sk-b"}});
    live("OpenAI");
    EXPECT_EQ(active(), nullptr);  // no auth.json, no name
    write_file(auth_path(), "{\"OPENAI_API_KEY\": \"sk-a\"}");
    EXPECT_EQ(active(), "a");
    write_file(auth_path(), "not json");
    EXPECT_EQ(active(), nullptr);
    // The name a switch writes into the alias table says which saved provider it came from, also once
    // that provider's values were saved since without a switch.
    live("OpenAI", "", "base_url = \"https://api.test/v1\"\nname = \"b\"\n");
    EXPECT_EQ(active(), "b");
    save({{"id", "b"}, {"baseUrl", "https://api.test/v1"}, {"model", "m2"}, {"apiKey", "sk-b"}});
    EXPECT_EQ(active(), "b");
    save({{"id", "b"}, {"providerName", "Renamed"}, {"baseUrl", "https://api.test/v1"}, {"model", "m2"}, {"apiKey", "sk-b"}});
    EXPECT_EQ(active(), "a");  // no saved provider has the name: the one holding the values

    // Any other table is the saved provider of its id at its origin, or none: never one at its address.
    live("a");
    EXPECT_EQ(active(), "a");
    live("c");
    EXPECT_EQ(active(), nullptr);
    live("a", "", "base_url = \"https://other.test/v1\"\n");
    EXPECT_EQ(active(), nullptr);
    set_runtime({{"conversationMode", "perProfile"}});
    live("b", "model_reasoning_effort = \"low\"\n");
    EXPECT_EQ(active(), "b");
    live("OpenAI");
    EXPECT_EQ(active(), nullptr);
}

TEST_F(CodexStateTest, UnknownEffortAndUnreadableKeysMatchNothingInsteadOfFailing) {
    save({{"id", "a"}, {"baseUrl", "https://api.test/v1"}, {"model", "m"}, {"apiKey", "sk-a"}});
    save({{"id", "b"}, {"baseUrl", "https://api.test/v1"}, {"model", "m"}});
    live("x", "model_reasoning_effort = \"minimal\"\n");
    Json state = call("get_codex_state");
    EXPECT_EQ(state["activeProviderId"], nullptr);
    EXPECT_EQ(state["reasoningEffort"], "minimal");

    // A key that can no longer be unprotected is no usable key: "a" can't match auth.json's key.
    open_app_db(engine().paths).exec("UPDATE providers SET api_key='dpapi:v1:AAAA' WHERE id='a'");
    live("x");
    write_file(auth_path(), "{\"OPENAI_API_KEY\": \"sk-a\"}");
    EXPECT_EQ(call("get_codex_state")["activeProviderId"], nullptr);
    EXPECT_EQ(call("list_saved_providers").size(), 3u);  // a, b and the table x of config.toml
}

TEST_F(CodexStateTest, RuntimeSettingsErrorsReachTheCaller) {
    save({{"id", "a"}, {"baseUrl", "https://api.test/v1"}, {"model", "m"}});
    live("x");
    set_runtime({{"codexCommand", "cli:codex\n--x"}});
    EXPECT_APP_ERROR(call("get_codex_state", Json::object()), "Codex launch target contains unsupported characters");
}

}  // namespace
}  // namespace hl::test
