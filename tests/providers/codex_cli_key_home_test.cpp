// An OpenAI key in auth.json beside an active relay that asks for no OpenAI auth: Codex sends the key to
// OpenAI alone. A keyless switch to another provider at the relay's own origin must not start sending
// it to the relay, and must leave it for OpenAI. Judged by the real Codex CLI, on the switched provider
// and on the built-in one.
#include <gmock/gmock.h>

#include "support/codex_cli/chatgpt_login.h"
#include "support/codex_cli/codex_cli.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
// Named, as the test files are compiled together in batches.
namespace key_home {
namespace {

using testing::HasSubstr;

constexpr char kOpenAiKey[] = "sk-OPENAI";
const std::string kRelayHost = "127.0.0.2:" + std::to_string(kCodexStubPort);

const std::string kRelayConfig = "model = \"gpt-test\"\ncheck_for_update_on_startup = false\nmodel_provider = \"relay\"\n\n"
                                 "[model_providers.relay]\nname = \"relay\"\nbase_url = \"http://" + kRelayHost +
                                 "/v1\"\nwire_api = \"responses\"\nrequires_openai_auth = false\n";

struct KeyHomeCase {
    const char* name;
    Json auth;
};

void PrintTo(const KeyHomeCase& c, std::ostream* out) { *out << c.name; }

std::vector<KeyHomeCase> key_home_cases() {
    return {
        {"OpenAiKey", {{"OPENAI_API_KEY", kOpenAiKey}}},
        {"LoginWithAKeyBeside", chatgpt_login({{"OPENAI_API_KEY", kOpenAiKey}})},
    };
}

class CodexCliKeyHomeTest : public CodexHomeTest, public testing::WithParamInterface<KeyHomeCase> {
protected:
    static void SetUpTestSuite() { (void)codex_cli(); }

    // One run of the CLI, started on `provider` when one is named; every request it made.
    std::vector<Json> run_codex(const std::string& name, const std::vector<std::string>& options) {
        const fs::path work = root_ / name;
        const fs::path log = root_ / (name + ".jsonl");
        fs::create_directories(work);
        std::vector<std::string> arguments = {"exec", "--skip-git-repo-check"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("hello");
        const CommandResult run = run_codex_offline(codex_cli(), codex_home_, work, log, arguments, {}, certificates_);
        EXPECT_EQ(run.status, 0) << run.output << read_file(config_path());
        return stub_requests(log, true);
    }

    fs::path certificates_ = root_ / "tls";
};

TEST_P(CodexCliKeyHomeTest, AKeylessSwitchAtTheRelaysOriginSendsItNoOpenAiCredential) {
    const KeyHomeCase& c = GetParam();
    write_file(config_path(), kRelayConfig);
    write_file(auth_path(), c.auth.dump(2));
    const Json other = {{"id", "other"},
                        {"providerName", "other"},
                        {"baseUrl", "http://" + kRelayHost + "/other"},
                        {"model", "gpt-other"}};

    const Json preview = call("preview_provider_switch", {{"input", other}});
    const Json state = call("switch_provider", {{"input", other}});
    for (const Json& answer : {preview, state}) {
        EXPECT_THAT(answer.value("credentialNotes", Json::array()).dump(), HasSubstr("requires_openai_auth = false"))
            << answer.dump();
    }
    EXPECT_THAT(read_file(config_path()), HasSubstr("/other\"\nwire_api = \"responses\"\nrequires_openai_auth = false"));
    // The key stays in auth.json for OpenAI, the login beside it too.
    EXPECT_EQ(parse_json_text(read_file(auth_path())), c.auth);

    HL_REQUIRE_CODEX_CLI();
    ASSERT_TRUE(make_openai_certificates(certificates_));
    bool turn_seen = false;
    for (const Json& request : run_codex("switched", {})) {
        const std::string host = request["host"];
        SCOPED_TRACE(host + request["path"].get<std::string>() + " " + request["authorization"].dump());
        if (host == kRelayHost) {
            // Neither the key nor the login, nor anything else of auth.json.
            EXPECT_TRUE(request["authorization"].is_null());
            turn_seen = turn_seen || request["path"] == "/other/responses";
        } else {
            // Codex's own calls to OpenAI carry nothing or the login, which is OpenAI's.
            EXPECT_TRUE(host == "api.openai.com" || host == "chatgpt.com");
            EXPECT_EQ(request["authorization"].dump().find(kOpenAiKey), std::string::npos);
        }
    }
    EXPECT_TRUE(turn_seen) << "the turn went to the switched provider";

    // Started on the built-in provider, Codex still sends the key to OpenAI.
    bool key_at_openai = false;
    for (const Json& request : run_codex("builtin", {"-c", "model_provider=\"openai\""})) {
        SCOPED_TRACE(request.dump());
        EXPECT_NE(request["host"], kRelayHost);
        key_at_openai = key_at_openai || (request["host"] == "api.openai.com" &&
                                          request["authorization"] == std::string("Bearer ") + kOpenAiKey);
    }
    EXPECT_TRUE(key_at_openai);
}

INSTANTIATE_TEST_SUITE_P(Auth, CodexCliKeyHomeTest, testing::ValuesIn(key_home_cases()),
                         [](const testing::TestParamInfo<KeyHomeCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace key_home
}  // namespace hl::test
