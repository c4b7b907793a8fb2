// A ChatGPT login in auth.json, then switches as the page makes them, judged by the real Codex CLI with
// OpenAI's hosts standing in over https: the login reaches OpenAI's hosts only, a provider's key its own
// host only, and no switch takes the login out of auth.json.
#include <gmock/gmock.h>

#include <functional>

#include "support/codex_cli/chatgpt_login.h"
#include "support/codex_cli/codex_cli.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

using testing::HasSubstr;

const std::string kKeyedHost = "127.0.0.1:" + std::to_string(kCodexStubPort);
const std::string kRelayHost = "127.0.0.2:" + std::to_string(kCodexStubPort);

Json switch_input(const char* id, const std::string& base_url, const char* key = "") {
    Json input = {{"id", id}, {"providerName", id}, {"baseUrl", base_url}, {"model", "gpt-test"}};
    if (*key != '\0') input["apiKey"] = key;
    return input;
}

bool is_openai_host(const std::string& host) { return host == "api.openai.com" || host == "chatgpt.com"; }

struct LoginCase {
    const char* name;
    Json login_extra;            // members beside the login before the switches
    std::vector<Json> switches;  // in order; the last one is judged
    Json key_after;              // auth.json's OPENAI_API_KEY afterwards (null: none)
    Json auth_mode_after;        // auth.json's auth_mode afterwards (null: none)
    bool withheld;               // the switch wrote the table without OpenAI auth, and said so
    std::string host;            // where Codex sent its turn
    std::optional<std::string> authorization;
};

void PrintTo(const LoginCase& c, std::ostream* out) { *out << c.name; }

std::vector<LoginCase> login_cases() {
    const Json keyless_b = switch_input("relay", "http://" + kRelayHost + "/v1");
    const Json keyed_a = switch_input("alpha", "http://" + kKeyedHost + "/v1", "sk-A");
    const Json openai = switch_input("openai-direct", "https://api.openai.com/v1");
    const Json chatgpt_mode = {{"auth_mode", "chatgpt"}};
    return {
        {"KeylessToAnotherHost", {}, {keyless_b}, nullptr, nullptr, true, kRelayHost, std::nullopt},
        // The key written for the first host goes; the login stays, and is not sent instead.
        {"KeylessAfterAKeyForAnotherHost", {}, {keyed_a, keyless_b}, nullptr, nullptr, true, kRelayHost, std::nullopt},
        {"Keyed", {}, {keyed_a}, "sk-A", nullptr, false, kKeyedHost, "Bearer sk-A"},
        // Codex sends what auth_mode names: the key only once it says "apikey".
        {"KeyedOverChatgptAuthMode", chatgpt_mode, {keyed_a}, "sk-A", "apikey", false, kKeyedHost, "Bearer sk-A"},
        {"BackToOpenAi", chatgpt_mode, {keyed_a, openai}, nullptr, nullptr, false, "api.openai.com",
         kLoginAuthorization},
    };
}

// Every request Codex made: the turn's host got `authorization` (nothing when none); OpenAI's hosts the
// login or nothing (Codex's own calls there); no other host was asked.
void expect_sent_only(const fs::path& log, const std::string& turn_host, const std::optional<std::string>& authorization,
                      const std::string& output) {
    bool turn_seen = false;
    for (const Json& request : stub_requests(log, true)) {
        const std::string host = request["host"];
        const std::string path = request["path"];
        const std::optional<std::string> sent =
            request["authorization"].is_string() ? std::optional(request["authorization"].get<std::string>())
                                                 : std::nullopt;
        SCOPED_TRACE(request.value("method", "POST") + " " + host + path);
        if (host == turn_host) {
            EXPECT_EQ(sent, authorization);
        } else if (is_openai_host(host)) {
            EXPECT_TRUE(!sent || *sent == kLoginAuthorization) << *sent;
        } else {
            ADD_FAILURE() << "only the active provider's host and OpenAI's are asked";
        }
        if (host == turn_host && path == "/v1/responses") turn_seen = true;
    }
    EXPECT_TRUE(turn_seen) << output;
}

// A Codex home with a place for the real CLI's turn: its work folder, the stand-in's log and OpenAI's
// certificates.
template <class Case>
class CodexCliLoginHome : public CodexHomeTest, public testing::WithParamInterface<Case> {
protected:
    static void SetUpTestSuite() { (void)codex_cli(); }

    fs::path work_ = root_ / "work";
    fs::path log_ = root_ / "requests.jsonl";
    fs::path certificates_ = root_ / "tls";
};

class CodexCliLoginTest : public CodexCliLoginHome<LoginCase> {};

TEST_P(CodexCliLoginTest, TheLoginGoesOnlyToOpenAiAndStaysInAuthJson) {
    const LoginCase& c = GetParam();
    write_file(config_path(), "model = \"gpt-test\"\ncheck_for_update_on_startup = false\n");
    const Json login = chatgpt_login(c.login_extra);
    write_file(auth_path(), login.dump(2));
    for (std::size_t i = 0; i + 1 < c.switches.size(); ++i) call("switch_provider", {{"input", c.switches[i]}});

    // The preview shows the table the switch writes, and the same reason.
    const Json preview = call("preview_provider_switch", {{"input", c.switches.back()}});
    const Json state = call("switch_provider", {{"input", c.switches.back()}});
    EXPECT_EQ(state.contains("loginWithheld"), c.withheld) << state.dump();
    EXPECT_EQ(preview.value("loginWithheld", ""), state.value("loginWithheld", ""));
    if (c.withheld) {
        EXPECT_THAT(state["loginWithheld"].get<std::string>(), HasSubstr(kRelayHost));
    }
    const std::string flag = c.withheld ? "requires_openai_auth = false" : "requires_openai_auth = true";
    EXPECT_THAT(read_file(config_path()), HasSubstr(flag));
    EXPECT_THAT(preview["diff"], testing::Contains("+" + flag));

    const Json auth = parse_json_text(read_file(auth_path()));
    EXPECT_EQ(auth["tokens"], login["tokens"]);
    EXPECT_EQ(auth["last_refresh"], login["last_refresh"]);
    EXPECT_EQ(auth.value("OPENAI_API_KEY", Json()), c.key_after);
    EXPECT_EQ(auth.value("auth_mode", Json()), c.auth_mode_after);

    HL_REQUIRE_CODEX_CLI();
    fs::create_directories(work_);
    ASSERT_TRUE(make_openai_certificates(certificates_));
    const CommandResult run = run_codex_offline(codex_cli(), codex_home_, work_, log_,
                                                {"exec", "--skip-git-repo-check", "hello"}, {}, certificates_);
    ASSERT_EQ(run.status, 0) << run.output << read_file(config_path());

    expect_sent_only(log_, c.host, c.authorization, run.output);
}

INSTANTIATE_TEST_SUITE_P(Switches, CodexCliLoginTest, testing::ValuesIn(login_cases()),
                         [](const testing::TestParamInfo<LoginCase>& param) { return std::string(param.param.name); });

// The config.toml editor and the one-file restores beside a ChatGPT login: whatever each leaves, the
// relay's host gets no credential that isn't its own, and the login stays in auth.json.
// What a case may do in the home: an operation, a backup taken now, config.toml's place.
struct HomeSteps {
    std::function<Json(std::string_view, const Json&)> call;
    std::function<Json()> backup;
    fs::path config;
};

struct WriterCase {
    const char* name;
    std::function<void(const HomeSteps&)> change;  // from a keyed switch to alpha
    std::string host;
    std::optional<std::string> authorization;
};

void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }

std::string table_at(const std::string& host_and_port) {
    return "model = \"gpt-test\"\ncheck_for_update_on_startup = false\nmodel_provider = \"alpha\"\n\n"
           "[model_providers.alpha]\nname = \"alpha\"\nbase_url = \"http://" + host_and_port +
           "/v1\"\nwire_api = \"responses\"\nrequires_openai_auth = true\n";
}

std::vector<WriterCase> writer_cases() {
    return {
        // The relay's address moved in the editor: sk-A goes, and the login isn't sent in its stead.
        {"EditorMovesTheRelay",
         [](const HomeSteps& t) {
             t.call("save_provider_toml_config", {{"input", {{"configText", table_at(kRelayHost)}, {"apiKey", ""}}}});
         },
         kRelayHost, std::nullopt},
        // auth.json of a snapshot that held only the login, beside the relay's table.
        {"LoginOnlyAuthRestoredBesideTheRelay",
         [](const HomeSteps& t) {
             const std::string id = t.call("list_backups", Json::object()).back()["id"];
             t.call("restore_backup_file", {{"backupId", id}, {"fileName", "auth.json"}});
         },
         kKeyedHost, std::nullopt},
        // config.toml of a relay's table (and the key with it gone), beside the login.
        {"RelayConfigRestoredBesideTheLogin",
         [](const HomeSteps& t) {
             write_file(t.config, table_at(kRelayHost));
             const Json taken = t.backup();
             t.call("switch_provider", {{"input", switch_input("openai-direct", "https://api.openai.com/v1")}});
             t.call("restore_backup_file", {{"backupId", taken["id"]}, {"fileName", "config.toml"}});
         },
         kRelayHost, std::nullopt},
    };
}

class CodexCliLoginWritersTest : public CodexCliLoginHome<WriterCase> {};

TEST_P(CodexCliLoginWritersTest, NoCredentialReachesAHostItWasNotMadeFor) {
    const WriterCase& c = GetParam();
    write_file(config_path(), "model = \"gpt-test\"\ncheck_for_update_on_startup = false\n");
    const Json login = chatgpt_login();
    write_file(auth_path(), login.dump(2));
    call("switch_provider", {{"input", switch_input("alpha", "http://" + kKeyedHost + "/v1", "sk-A")}});
    c.change({[this](std::string_view operation, const Json& arguments) { return call(operation, arguments); },
              [this] { return backup(); }, config_path()});
    EXPECT_EQ(parse_json_text(read_file(auth_path()))["tokens"], login["tokens"]) << "the login stays";

    HL_REQUIRE_CODEX_CLI();
    fs::create_directories(work_);
    ASSERT_TRUE(make_openai_certificates(certificates_));
    const CommandResult run = run_codex_offline(codex_cli(), codex_home_, work_, log_,
                                                {"exec", "--skip-git-repo-check", "hello"}, {}, certificates_);
    ASSERT_EQ(run.status, 0) << run.output << read_file(config_path());
    expect_sent_only(log_, c.host, c.authorization, run.output);
}

INSTANTIATE_TEST_SUITE_P(Writers, CodexCliLoginWritersTest, testing::ValuesIn(writer_cases()),
                         [](const testing::TestParamInfo<WriterCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace hl::test
