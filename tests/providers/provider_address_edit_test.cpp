// The form's edit of a saved provider's address to another origin, without a new key: refused unless
// the user said what becomes of the saved key, then kept for the new address or dropped as answered.
// The real Codex CLI judges what reaches the new host after a switch.
#include <gmock/gmock.h>

#include "providers/provider_store.h"
#include "support/codex_cli/codex_cli.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;

const std::string kOld = "http://127.0.0.1:" + std::to_string(kCodexStubPort) + "/v1";
const std::string kNew = "http://127.0.0.2:" + std::to_string(kCodexStubPort) + "/v1";

struct AddressEdit {
    const char* name;
    std::optional<std::string> key_for_new_address;
    const char* refused;  // part of the refusal; nullptr when saved
    std::string authorization;  // what the new host receives after a switch; "none" for no header
};

void PrintTo(const AddressEdit& c, std::ostream* out) { *out << c.name; }

class ProviderAddressEditTest : public CodexHomeTest, public testing::WithParamInterface<AddressEdit> {
protected:
    static void SetUpTestSuite() { (void)codex_cli(); }

    Json listed(std::string_view id) {
        for (const Json& record : call("list_saved_providers"))
            if (record["id"] == id && record["source"] != "config") return record;
        ADD_FAILURE() << "not listed: " << id;
        return {};
    }
};

TEST_P(ProviderAddressEditTest, TheSavedKeyGoesOnlyWhereTheUserSaid) {
    const AddressEdit& c = GetParam();
    write_file(config_path(), "model = \"gpt-test\"\ncheck_for_update_on_startup = false\n");
    call("save_provider", {{"provider", {{"id", "relay"}, {"providerName", "Relay"}, {"baseUrl", kOld}, {"model", "gpt-test"},
                                         {"apiKey", "sk-mine"}}}});
    // The form as 编辑 fills it, the address changed and the key field left empty.
    Json form = {{"editedId", "relay"}, {"source", "saved"},    {"hasApiKey", true},    {"id", "relay"},
                 {"providerName", "Relay"}, {"baseUrl", kNew}, {"model", "gpt-test"}};
    if (c.key_for_new_address) form["keyForNewAddress"] = *c.key_for_new_address;

    if (c.refused) {
        EXPECT_APP_ERROR(call("save_provider", {{"provider", form}}), HasSubstr(c.refused));
        const std::optional<ProviderRecord> row = load_saved_provider(engine().paths, "relay");
        EXPECT_EQ(row->base_url, kOld);
        EXPECT_EQ(load_saved_provider_key(engine().paths, "relay"), "sk-mine");
        return;
    }
    const Json saved = call("save_provider", {{"provider", form}});
    EXPECT_EQ(saved["baseUrl"], kNew);
    EXPECT_EQ(saved["hasApiKey"], c.authorization != "none");
    EXPECT_EQ(saved.value("keyToTypeAgain", false), c.authorization == "none");

    HL_REQUIRE_CODEX_CLI();
    Json input = listed("relay");
    input["configDir"] = codex_home_.string();
    call("switch_provider", {{"input", input}});
    const fs::path work = root_ / "work";
    const fs::path log = root_ / "requests.jsonl";
    fs::create_directories(work);
    const CommandResult run = run_codex_offline(codex_cli(), codex_home_, work, log, {"exec", "--skip-git-repo-check", "hi"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<Json> seen = stub_requests(log);
    ASSERT_FALSE(seen.empty()) << run.output;
    for (const Json& request : seen) {
        EXPECT_EQ(request["host"], "127.0.0.2:" + std::to_string(kCodexStubPort));
        const Json& authorization = request["authorization"];
        EXPECT_EQ(authorization.is_string() ? authorization.get<std::string>() : "none", c.authorization);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ProviderAddressEditTest,
    testing::Values(
        AddressEdit{"Unasked", std::nullopt,
                    "provider \"Relay\": its saved API key was typed for http://127.0.0.1:18080/v1; say whether to use "
                    "it for http://127.0.0.2:18080/v1 too, or save without it and type another",
                    ""},
        AddressEdit{"NotAnAnswer", "maybe", "keyForNewAddress must be keep or drop, not \"maybe\"", ""},
        AddressEdit{"Keep", "keep", nullptr, "Bearer sk-mine"},
        AddressEdit{"Drop", "drop", nullptr, "none"}),
    [](const testing::TestParamInfo<AddressEdit>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace hl::test
