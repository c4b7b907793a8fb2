// The providers list where a table of config.toml has a saved provider's id: the shared alias `OpenAI`
// beside saved `OpenAI` and `openai`, and tables written by hand under a saved id, exactly and in another
// case. In both conversation modes every saved provider stays listed as itself, a row switched twice
// from the list leaves every saved record as it was, and the real Codex CLI then sends its request to
// the host that row shows, with that row's key or none.
#include <gmock/gmock.h>

#include "support/codex_cli/codex_cli.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

using testing::HasSubstr;

std::string stub_host(int last) { return "http://127.0.0." + std::to_string(last) + ":" + std::to_string(kCodexStubPort); }

Json saved_input(const char* id, const char* name, int at, const char* key) {
    return {{"id", id}, {"providerName", name}, {"baseUrl", stub_host(at) + "/v1"}, {"model", "gpt-test"}, {"apiKey", key}};
}

const std::string kHandTables = "model = \"gpt-test\"\ncheck_for_update_on_startup = false\n\n"
                           "[model_providers.mine]\nname = \"Hand exact\"\nbase_url = \"" + stub_host(6) + "/v1\"\n\n"
                           "[model_providers.MINE]\nname = \"Hand case\"\nbase_url = \"" + stub_host(7) + "/v1\"\n";

bool listed_from_library(const Json& row) { return row["source"] != "config"; }

struct ListCase {
    const char* name;
    const char* mode;
    const char* id;          // the row switched twice after the relay: its id and the host it shows
    int at;
    const char* refused;     // part of the refusal; nullptr when the switch goes through
    std::string sent;        // where the CLI's request went: "host/path Authorization", or "none"
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }

std::vector<ListCase> list_cases() {
    const auto at = [](int last, const char* authorization) {
        return "127.0.0." + std::to_string(last) + ":18080/v1/responses " + authorization;
    };
    return {
        {"SharedSavedUpper", "shared", "OpenAI", 2, nullptr, at(2, "Bearer sk-upper")},
        {"SharedSavedLower", "shared", "openai", 4, nullptr, at(4, "Bearer sk-lower")},
        {"SharedHandTableExactId", "shared", "mine", 6, nullptr, at(6, "none")},
        {"SharedHandTableOtherCase", "shared", "MINE", 7, nullptr, at(7, "none")},
        {"PerProfileSavedUpper", "perProfile", "OpenAI", 2, nullptr, at(2, "Bearer sk-upper")},
        // Codex's own id: refused, Codex stays with the relay.
        {"PerProfileSavedLower", "perProfile", "openai", 4, "built-in", at(1, "Bearer sk-relay")},
        {"PerProfileHandTableExactId", "perProfile", "mine", 6, nullptr, at(6, "none")},
        {"PerProfileHandTableOtherCase", "perProfile", "MINE", 7, nullptr, at(7, "none")},
    };
}

class CodexCliListTest : public CodexHomeTest, public testing::WithParamInterface<ListCase> {
protected:
    static void SetUpTestSuite() { (void)codex_cli(); }

    // The list's row of `id` that shows the host 127.0.0.`at`, as the page sends it to the switch.
    Json row(const std::string& id, int at) {
        const Json list = call("list_saved_providers");
        for (Json record : list) {
            if (record["id"] != id || record["baseUrl"] != stub_host(at) + "/v1") continue;
            record["configDir"] = codex_home_.string();
            return record;
        }
        ADD_FAILURE() << "no row " << id << " at " << stub_host(at) << " in " << list.dump(1);
        return {};
    }

    // Each saved provider listed once, as itself; each table written by hand as its own row.
    void expect_nothing_hidden(const Json& list, const Json& saved_before) {
        for (const Json& before : saved_before) {
            int rows = 0;
            for (const Json& record : list) {
                if (record["id"] != before["id"] || !listed_from_library(record)) continue;
                ++rows;
                for (const char* field : {"providerName", "baseUrl", "hasApiKey"})
                    EXPECT_EQ(record[field], before[field]) << before["id"] << " " << field;
            }
            EXPECT_EQ(rows, 1) << before["id"];
        }
        const std::pair<const char*, std::string> tables[] = {{"mine", stub_host(6) + "/v1"}, {"MINE", stub_host(7) + "/v1"}};
        for (const auto& [id, base_url] : tables) {
            bool listed = false;
            for (const Json& record : list) listed = listed || (record["id"] == id && record["baseUrl"] == base_url);
            EXPECT_TRUE(listed) << id << " in " << list.dump(1);
        }
    }

    Json switch_row(const std::string& id, int at) { return call("switch_provider", {{"input", row(id, at)}}); }
};

TEST_P(CodexCliListTest, EveryRowIsWhatItShowsAndCodexSendsToItsHost) {
    const ListCase& c = GetParam();
    write_file(config_path(), kHandTables);
    set_runtime({{"conversationMode", c.mode}});
    for (const Json& provider : {saved_input("OpenAI", "OpenAI", 2, "sk-upper"), saved_input("openai", "openai lower", 4, "sk-lower"),
                                 saved_input("relay", "Relay", 1, "sk-relay"), saved_input("mine", "Mine", 5, "sk-mine")})
        call("save_provider", {{"provider", provider}});
    Json saved_before = Json::array();
    for (const Json& record : call("list_saved_providers"))
        if (listed_from_library(record)) saved_before.push_back(record);
    ASSERT_EQ(saved_before.size(), 4u);

    switch_row("relay", 1);
    const Json after_relay = call("list_saved_providers");
    expect_nothing_hidden(after_relay, saved_before);
    // The table the switch wrote is the relay's own row: one row active, none other with its name.
    EXPECT_EQ(after_relay.size(), 6u) << after_relay.dump(1);
    for (const Json& record : after_relay) {
        EXPECT_EQ(record["active"], record["id"] == "relay") << record.dump();
        if (record["id"] != "relay") {
            EXPECT_NE(record["providerName"], "Relay") << record.dump();
        }
    }

    for (int click = 0; click < 2; ++click) {
        if (c.refused)
            EXPECT_APP_ERROR(switch_row(c.id, c.at), HasSubstr(c.refused));
        else
            switch_row(c.id, c.at);
        expect_nothing_hidden(call("list_saved_providers"), saved_before);
    }

    HL_REQUIRE_CODEX_CLI();
    EXPECT_EQ(first_request_of_turn(codex_cli(), codex_home_, root_ / "work", root_ / "requests.jsonl"), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Rows, CodexCliListTest, testing::ValuesIn(list_cases()),
                         [](const testing::TestParamInfo<ListCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace hl::test
