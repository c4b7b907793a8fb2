// Each provider shape switched to as the page does it, then judged by the real Codex CLI: a switch that
// goes through leaves a Codex that starts and sends its request to the provider's URL with the right
// key (or none); a switch Codex would refuse is refused and leaves both files byte for byte.
#include <gmock/gmock.h>

#include "support/codex_cli/codex_cli.h"
#include "support/codex_home_fixture.h"
#include "providers/config_toml.h"

namespace hl::test {
namespace {

using testing::HasSubstr;

constexpr char kStartConfig[] = "model = \"gpt-test\"\ncheck_for_update_on_startup = false\n";

Json provider(const char* id, const char* base_url, const char* key = "") {
    Json input = {{"id", id}, {"providerName", id}, {"baseUrl", base_url}, {"model", "gpt-test"}};
    if (*key != '\0') input["apiKey"] = key;
    return input;
}

const std::string kHostA = "http://127.0.0.1:" + std::to_string(kCodexStubPort);
const std::string kHostB = "http://127.0.0.2:" + std::to_string(kCodexStubPort);

struct SwitchCase {
    const char* name;
    Json runtime;               // this home's runtime settings entry, as state.json holds it
    std::vector<Json> earlier;  // switches made before, each with its own key or none
    Json target;                // the switch under test; with "fromList" the page's list record of that id
    const char* refused;        // part of the refusal; nullptr when the switch goes through
    std::string request;        // host and path the request reached
    std::optional<std::string> authorization;
    std::string effort = "high";
    std::string start = kStartConfig;  // config.toml before the earlier switches
};

void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

std::vector<SwitchCase> switch_cases() {
    const Json keyed_a = provider("alpha", (kHostA + "/v1").c_str(), "sk-A");
    const Json keyless_b = provider("beta", (kHostB + "/v1").c_str());
    const Json per_profile = {{"conversationMode", "perProfile"}};
    Json chat = provider("chatty", (kHostA + "/v1").c_str(), "sk-C");
    chat["wireApi"] = "chat";
    Json deep = provider("deep", (kHostB + "/gateway/openai/v1").c_str(), "sk-D");
    deep["reasoningEffort"] = "xhigh";
    Json low = provider("low", (kHostA + "/v1").c_str(), "sk-L");
    low["reasoningEffort"] = "low";
    Json no_auth = provider("noauth", (kHostB + "/v1").c_str(), "sk-N");
    no_auth["requiresOpenaiAuth"] = false;
    const Json beta_from_list = {{"fromList", "beta"}};
    return {
        {"ResponsesUnderTheSharedAlias", {}, {}, keyed_a, nullptr, "127.0.0.1:18080/v1/responses", "Bearer sk-A"},
        {"EffortLow", {}, {}, low, nullptr, "127.0.0.1:18080/v1/responses", "Bearer sk-L", "low"},
        {"DeeperBasePathEffortXhigh", {}, {}, deep, nullptr, "127.0.0.2:18080/gateway/openai/v1/responses",
         "Bearer sk-D", "xhigh"},
        {"AliasOss", {{"conversationProviderAlias", "oss"}}, {}, keyed_a, nullptr, "127.0.0.1:18080/v1/responses",
         "Bearer sk-A"},
        {"PerProfileId", per_profile, {}, keyed_a, nullptr, "127.0.0.1:18080/v1/responses", "Bearer sk-A"},
        {"WireApiChat", {}, {keyed_a}, chat, "wire API \"chat\"", "", std::nullopt},
        {"PerProfileIdOpenai", per_profile, {keyed_a}, provider("openai", (kHostA + "/v1").c_str(), "sk-O"),
         "built-in", "", std::nullopt},
        {"AliasOllamaFromAnOlderStateFile", {{"conversationProviderAlias", "ollama"}}, {}, keyed_a, "built-in", "",
         std::nullopt},
        // The page's list record of a provider without a key, after a keyed one: the key stays behind.
        {"KeylessAfterKeyedPerProfile", per_profile, {keyless_b, keyed_a}, beta_from_list, nullptr,
         "127.0.0.2:18080/v1/responses", std::nullopt},
        {"KeylessAfterKeyedShared", {}, {keyless_b, keyed_a}, beta_from_list, nullptr, "127.0.0.2:18080/v1/responses",
         std::nullopt},
        // The key was used with this origin: another path there keeps it.
        {"KeylessAtTheKeysOrigin", {}, {keyed_a}, provider("gamma", (kHostA + "/other/v1").c_str()), nullptr,
         "127.0.0.1:18080/other/v1/responses", "Bearer sk-A"},
        // A saved id pointed at another host without a key: its saved key is neither taken along nor
        // dropped unasked.
        {"SavedIdAtAnotherOrigin", per_profile, {keyed_a}, provider("alpha", (kHostB + "/v1").c_str()),
         "its saved API key was typed for http://127.0.0.1", "", std::nullopt},
        {"RequiresOpenaiAuthFalse", {}, {}, no_auth, nullptr, "127.0.0.2:18080/v1/responses", std::nullopt},
        // Codex 0.169 refuses a root profile key ("legacy `profile` config is no longer supported").
        {"LegacyRootProfileKey", {}, {}, keyed_a, "remove the `profile` line", "", std::nullopt, "high",
         std::string("profile = \"work\"\n") + kStartConfig},
    };
}

class CodexCliSwitchTest : public CodexHomeTest, public testing::WithParamInterface<SwitchCase> {
protected:
    static void SetUpTestSuite() { (void)codex_cli(); }

    // Every request the stand-in saw.
    std::vector<Json> requests() const { return stub_requests(log_); }
    std::optional<std::string> auth_text() const {
        return fs::exists(auth_path()) ? std::optional(read_file(auth_path())) : std::nullopt;
    }
    Json list_record(const Json& id) {
        for (const Json& record : call("list_saved_providers"))
            if (record["id"] == id) return record;
        ADD_FAILURE() << "not listed: " << id;
        return {};
    }

    fs::path work_ = root_ / "work";
    fs::path log_ = root_ / "requests.jsonl";
};

TEST_P(CodexCliSwitchTest, CodexStartsWithTheRightKeyOrTheSwitchIsRefused) {
    const SwitchCase& c = GetParam();
    write_file(config_path(), c.start);
    if (!c.runtime.empty()) set_runtime(c.runtime);
    for (const Json& earlier : c.earlier) call("switch_provider", {{"input", earlier}});
    Json input = c.target.contains("fromList") ? list_record(c.target["fromList"]) : c.target;
    input["configDir"] = codex_home_.string();

    if (c.refused) {
        const std::string config_before = read_file(config_path());
        const std::optional<std::string> auth_before = auth_text();
        EXPECT_APP_ERROR(call("switch_provider", {{"input", input}}), HasSubstr(c.refused));
        EXPECT_APP_ERROR(call("switch_provider_and_launch", {{"input", input}}), HasSubstr(c.refused));
        // The preview shows no diff of a file the switch would not write.
        EXPECT_APP_ERROR(call("preview_provider_switch", {{"input", input}}), HasSubstr(c.refused));
        EXPECT_EQ(read_file(config_path()), config_before);
        EXPECT_EQ(auth_text(), auth_before);
        if (c.start != kStartConfig && codex_cli().available()) {
            // The refusal's premise, from the real CLI: it won't load the file as it stands either.
            fs::create_directories(work_);
            const CommandResult run =
                run_codex_offline(codex_cli(), codex_home_, work_, log_, {"exec", "--skip-git-repo-check", "hello"});
            EXPECT_NE(run.status, 0);
            EXPECT_THAT(run.output, HasSubstr("profile")) << run.output;
        }
        return;
    }
    call("switch_provider", {{"input", input}});
    HL_REQUIRE_CODEX_CLI();
    fs::create_directories(work_);
    const CommandResult run =
        run_codex_offline(codex_cli(), codex_home_, work_, log_, {"exec", "--skip-git-repo-check", "hello"});
    ASSERT_EQ(run.status, 0) << run.output << read_file(config_path());
    const std::vector<Json> seen = requests();
    ASSERT_FALSE(seen.empty()) << run.output;
    const Json& request = seen.front();
    EXPECT_EQ(request["host"].get<std::string>() + request["path"].get<std::string>(), c.request);
    const Json& authorization = request["authorization"];
    EXPECT_EQ(authorization.is_string() ? std::optional(authorization.get<std::string>()) : std::nullopt,
              c.authorization);
    EXPECT_EQ(request["body"]["reasoning"]["effort"], c.effort);
}

INSTANTIATE_TEST_SUITE_P(Shapes, CodexCliSwitchTest, testing::ValuesIn(switch_cases()),
                         [](const testing::TestParamInfo<SwitchCase>& param) { return std::string(param.param.name); });

class CodexCliOtherProvidersTest : public CodexHomeTest {
protected:
    static void SetUpTestSuite() { (void)codex_cli(); }

    // The first request of a turn Codex runs with `overrides`: "host/path authorization".
    std::string turn(const std::string& name, const std::vector<std::string>& overrides) {
        return first_request_of_turn(codex_cli(), codex_home_, root_ / "work", root_ / (name + ".jsonl"), overrides);
    }
};

// A switch keeps every provider it doesn't own, however it was written: after it, Codex still loads
// each of them and runs a turn against it, and against the provider switched to.
TEST_F(CodexCliOtherProvidersTest, ProvidersTheSwitchDoesNotOwnStillLoad) {
    HL_REQUIRE_CODEX_CLI();
    const std::string base_url = kHostB + "/other/v1";
    const std::string fields = "name = \"other\", base_url = \"" + base_url + "\", env_key = \"CODEX_STUB_KEY\"";
    const std::pair<const char*, std::string> forms[] = {
        {"inline", "model_providers = { other = { " + fields + " } }\n"},
        {"inline_entry", "\n[model_providers]\nother = { " + fields + " }\n"},
        {"dotted", "model_providers.other.name = \"other\"\nmodel_providers.other.base_url = \"" + base_url +
                       "\"\nmodel_providers.other.env_key = \"CODEX_STUB_KEY\"\n"},
    };
    for (const auto& [name, form] : forms) {
        SCOPED_TRACE(name);
        write_file(config_path(), kStartConfig + form);
        call("switch_provider", {{"input", provider("alpha", (kHostA + "/v1").c_str(), "sk-A")}});
        EXPECT_EQ(parse_toml_document(read_file(config_path())).get("model_providers").size(), 2u)
            << read_file(config_path());
        EXPECT_EQ(turn(std::string(name) + "-other", {"-c", "model_provider=\"other\""}),
                  "127.0.0.2:18080/other/v1/responses Bearer stub");
        if (std::string_view(name) == "inline") {
            EXPECT_EQ(turn(std::string(name) + "-switched", {}), "127.0.0.1:18080/v1/responses Bearer sk-A");
        }
    }
}

// A table written by hand at the second host, with everything that decides what Codex sends it.
std::string relay_table(const std::string& key) {
    return "\n# the relay, by hand\n[model_providers." + key + "]\nname = \"relay\"\nbase_url = \"" + kHostB +
           "/v1\"\nenv_key = \"CODEX_STUB_KEY\"\nquery_params = { \"api-version\" = \"2025-04-01\" }\n\n"
           "[model_providers." + key + ".http_headers]\n\"X-Test-Org\" = \"org-1\"\n";
}

struct TableCase {
    const char* name;
    Json runtime;
    std::string start;                 // config.toml before the switch
    Json target;                       // with "fromList", the page's list record of that id
    std::vector<std::string> overrides;  // what Codex is started with after the switch
    std::string sent;                  // "host/path Authorization X-Test-Org" of its first request
};
void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

std::vector<TableCase> table_cases() {
    const Json per_profile = {{"conversationMode", "perProfile"}};
    const Json keyed_a = provider("alpha", (kHostA + "/v1").c_str(), "sk-A");
    const std::string at_relay = "127.0.0.2:18080/v1/responses?api-version=2025-04-01 Bearer stub org-1";
    return {
        // The table written under the alias carries env_key, headers and query parameters.
        {"EnvKeyRelayShared", {}, kStartConfig + relay_table("relay"), {{"fromList", "relay"}}, {}, at_relay},
        {"EnvKeyRelayPerProfile", per_profile, kStartConfig + relay_table("relay"), {{"fromList", "relay"}}, {}, at_relay},
        // The user's table under the alias is kept under a name of its own, and still works there.
        {"KeptAliasTableSwitchedTo", {}, kStartConfig + relay_table("OpenAI"), keyed_a, {},
         "127.0.0.1:18080/v1/responses Bearer sk-A none"},
        {"KeptAliasTableStillWorks", {}, kStartConfig + relay_table("OpenAI"), keyed_a,
         {"-c", "model_provider=\"OpenAI-kept\""}, at_relay},
    };
}

class CodexCliTableTest : public CodexHomeTest, public testing::WithParamInterface<TableCase> {
protected:
    static void SetUpTestSuite() { (void)codex_cli(); }
};

TEST_P(CodexCliTableTest, CodexSendsWhatTheTableSays) {
    const TableCase& c = GetParam();
    HL_REQUIRE_CODEX_CLI();
    write_file(config_path(), c.start);
    if (!c.runtime.empty()) set_runtime(c.runtime);
    Json input = c.target;
    if (c.target.contains("fromList")) {
        for (const Json& record : call("list_saved_providers"))
            if (record["id"] == c.target["fromList"]) input = record;
    }
    call("switch_provider", {{"input", input}});

    const fs::path log = root_ / "requests.jsonl";
    fs::create_directories(root_ / "work");
    std::vector<std::string> arguments{"exec", "--skip-git-repo-check"};
    arguments.insert(arguments.end(), c.overrides.begin(), c.overrides.end());
    arguments.push_back("hello");
    const CommandResult run = run_codex_offline(codex_cli(), codex_home_, root_ / "work", log, arguments);
    ASSERT_EQ(run.status, 0) << run.output << read_file(config_path());
    const std::vector<Json> seen = stub_requests(log);
    ASSERT_FALSE(seen.empty()) << run.output;
    const Json& request = seen.front();
    const auto text = [](const Json& value) { return value.is_string() ? value.get<std::string>() : "none"; };
    EXPECT_EQ(request["host"].get<std::string>() + request["path"].get<std::string>() + " " +
                  text(request["authorization"]) + " " + text(request["headers"].value("x-test-org", Json())),
              c.sent)
        << read_file(config_path());
}

INSTANTIATE_TEST_SUITE_P(Tables, CodexCliTableTest, testing::ValuesIn(table_cases()),
                         [](const testing::TestParamInfo<TableCase>& param) { return std::string(param.param.name); });

using RuntimeAliasTest = CodexHomeTest;

TEST_F(RuntimeAliasTest, RuntimeSettingsRefuseAnAliasThatNamesABuiltInProvider) {
    for (const char* alias : {"openai", "ollama", "lmstudio"})
        EXPECT_APP_ERROR(call("update_runtime_settings", {{"input", {{"conversationProviderAlias", alias}}}}),
                         HasSubstr("built-in Codex provider"));
    EXPECT_EQ(call("update_runtime_settings", {{"input", {{"conversationProviderAlias", "OLLAMA"}}}})
                  ["conversationProviderAlias"], "OLLAMA");
}

}  // namespace
}  // namespace hl::test
