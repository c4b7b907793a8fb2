// What a switch does with the provider tables already in config.toml: it carries the members that make
// its provider's table work into the table it writes, and keeps a table the user wrote under the key it
// writes whole, under a name of its own.
#include <gmock/gmock.h>

#include "providers/config_toml.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

using testing::HasSubstr;

// A relay written by hand with everything that decides what Codex sends it, as sections and inline.
const std::string kRelayTable =
    "[model_providers.relay]\n"
    "name = \"Relay\"\n"
    "base_url = \"https://relay.test/v1\"\n"
    "env_key = \"RELAY_KEY\"\n"
    "env_key_instructions = \"export RELAY_KEY\"\n"
    "query_params = { \"api-version\" = \"2025-04-01\" }\n"
    "stream_max_retries = 3\n"
    "\n"
    "[model_providers.relay.http_headers]\n"
    "\"X-Org\" = \"org-1\"\n";

// An Azure endpoint the user wrote under the shared alias, comments and all.
const std::string kAzureUnderTheAlias =
    "# my Azure endpoint\n"
    "[model_providers.OpenAI]  # by hand\n"
    "name = \"Azure\"\n"
    "base_url = \"https://azure.test/openai\"\n"
    "env_key = \"AZURE_KEY\"\n"
    "query_params = { \"api-version\" = \"2025-04-01\" }\n"
    "\n"
    "[model_providers.OpenAI.http_headers]\n"
    "\"X-Team\" = \"t\"  # for billing\n";

const Json kWorkSaved = {{"id", "work"}, {"providerName", "Work"}, {"baseUrl", "https://work.test/v1"}, {"apiKey", "sk-w"}};

// The members of config.toml's table `key` with their TOML text, in order.
std::vector<std::string> members_of(const std::string& text, std::string_view key) {
    std::vector<std::string> members;
    for (const toml::Item member : parse_toml_document(text).get("model_providers").get(key).children())
        members.push_back(std::string(member.key()) + "=" + toml::inline_value_text(member));
    return members;
}

// The list's row of `id` from `source`.
Json listed_row(const Json& list, std::string_view id, std::string_view source) {
    for (const Json& row : list)
        if (row["id"] == id && row["source"] == source) return row;
    ADD_FAILURE() << "not listed: " << id << " " << source;
    return {};
}

const std::vector<std::string> kCarried = {
    "env_key=\"RELAY_KEY\"", "env_key_instructions=\"export RELAY_KEY\"",
    "query_params={ \"api-version\" = \"2025-04-01\" }", "stream_max_retries=3", "http_headers={ \"X-Org\" = \"org-1\" }"};

struct CarryCase {
    const char* name;
    const char* mode;
    Json input;  // "fromList": the list's row of the relay table; else this provider, saved first
    const char* written;
    std::vector<std::string> carried;
    const char* not_carried;  // part of the answer's notCarried, or nullptr for none
};
void PrintTo(const CarryCase& c, std::ostream* out) { *out << c.name; }

std::vector<CarryCase> carry_cases() {
    const Json keyed = {{"id", "relay"}, {"providerName", "Relay"}, {"baseUrl", "https://relay.test/v2"}, {"apiKey", "sk-r"}};
    const Json elsewhere = {{"id", "relay"}, {"providerName", "Relay"}, {"baseUrl", "https://other.test/v1"}};
    const std::vector<std::string> without_its_key(kCarried.begin() + 2, kCarried.end());
    return {
        {"ListRowShared", "shared", {{"fromList", true}}, "OpenAI", kCarried, nullptr},
        {"ListRowPerProvider", "perProfile", {{"fromList", true}}, "relay", kCarried, nullptr},
        // A key of its own is what Codex is to send: env_key would send another.
        {"OwnKeyShared", "shared", keyed, "OpenAI", without_its_key, "env_key, env_key_instructions"},
        {"OwnKeyPerProvider", "perProfile", keyed, "relay", without_its_key, "env_key, env_key_instructions"},
        // What the table gives one host never goes to another.
        {"AnotherOriginShared", "shared", elsewhere, "OpenAI", {}, nullptr},
    };
}

class SwitchCarriesTest : public CodexHomeTest, public testing::WithParamInterface<CarryCase> {};

TEST_P(SwitchCarriesTest, TheTableWrittenCarriesWhatMakesTheProvidersTableWork) {
    const CarryCase& c = GetParam();
    write_file(config_path(), "model = \"m\"\n\n" + kRelayTable);
    set_runtime({{"conversationMode", c.mode}});
    if (!c.input.contains("fromList")) call("save_provider", {{"provider", c.input}});
    const Json input = c.input.contains("fromList") ? listed_row(call("list_saved_providers"), "relay", "config") : c.input;
    const Json preview = call("preview_provider_switch", {{"input", input}});
    const Json state = call("switch_provider", {{"input", input}});
    const std::string after = read_file(config_path());

    // A list row switched to under its own id is its own table, which holds all of it already and stays.
    if (c.input.contains("fromList") && std::string_view(c.written) == "relay") {
        EXPECT_NE(after.find(kRelayTable), std::string::npos) << after;
    } else {
        std::vector<std::string> written = members_of(after, c.written);
        ASSERT_GE(written.size(), 4u) << after;
        EXPECT_EQ(std::vector<std::string>(written.begin() + 4, written.end()), c.carried) << after;
    }
    EXPECT_FALSE(state.contains("tableKept")) << after;
    if (!c.carried.empty()) {
        EXPECT_FALSE(state.contains("loginWithheld")) << "a table with env_key needs neither a saved key nor a login";
    }
    if (c.not_carried) {
        EXPECT_THAT(state.value("notCarried", ""), HasSubstr(c.not_carried));
    } else {
        EXPECT_FALSE(state.contains("notCarried"));
    }
    EXPECT_EQ(preview.value("notCarried", ""), state.value("notCarried", ""));
    // The relay's own table stays as the user wrote it wherever the switch wrote another.
    if (std::string_view(c.written) != "relay") {
        EXPECT_NE(after.find(kRelayTable), std::string::npos) << after;
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, SwitchCarriesTest, testing::ValuesIn(carry_cases()),
                         [](const testing::TestParamInfo<CarryCase>& param) { return std::string(param.param.name); });

struct KeepCase {
    const char* name;
    const char* mode;
    std::string head;   // config.toml's root lines
    std::string users;  // the user's table, as written
    std::string key;    // under which the switch writes
    std::string also;   // more of config.toml
    std::string kept_as;
    Json also_saved = nullptr;  // a saved provider besides the one switched to
};
void PrintTo(const KeepCase& c, std::ostream* out) { *out << c.name; }

std::string renamed(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find("model_providers." + from, at)) != std::string::npos; at += 16 + to.size())
        text.replace(at, 16 + from.size(), "model_providers." + to);
    return text;
}

std::vector<KeepCase> keep_cases() {
    const std::string model = "model = \"m\"\n";
    return {
        {"AliasShared", "shared", model, kAzureUnderTheAlias, "OpenAI", "", "OpenAI-kept"},
        {"AliasLive", "shared", model + "model_provider = \"OpenAI\"\n", kAzureUnderTheAlias, "OpenAI", "", "OpenAI-kept"},
        {"SavedIdPerProvider", "perProfile", model, renamed(kAzureUnderTheAlias, "OpenAI", "work"), "work", "", "work-kept"},
        {"KeptNameTaken", "shared", model, kAzureUnderTheAlias, "OpenAI",
         "\n[model_providers.OpenAI-kept]\nbase_url = \"https://x.test\"\n", "OpenAI-kept-2"},
        // A saved provider of the table's name at another host is not what Codex uses.
        {"AliasLiveNamedLikeASavedProvider", "shared", model + "model_provider = \"OpenAI\"\n", kAzureUnderTheAlias,
         "OpenAI", "", "OpenAI-kept",
         {{"id", "azure"}, {"providerName", "Azure"}, {"baseUrl", "https://relay.test/v1"}, {"apiKey", "sk-a"}}},
    };
}

class SwitchKeepsTest : public CodexHomeTest, public testing::WithParamInterface<KeepCase> {};

TEST_P(SwitchKeepsTest, ATableTheUserWroteUnderTheKeyWrittenIsKeptWhole) {
    const KeepCase& c = GetParam();
    const std::string before = c.head + c.users + c.also;
    write_file(config_path(), before);
    set_runtime({{"conversationMode", c.mode}});
    call("save_provider", {{"provider", kWorkSaved}});
    if (!c.also_saved.is_null()) {
        call("save_provider", {{"provider", c.also_saved}});
        EXPECT_EQ(listed_row(call("list_saved_providers"), c.also_saved["id"].get<std::string>(), "saved")["active"], false);
        EXPECT_TRUE(call("get_codex_state")["activeProviderId"].is_null());
    }

    const Json preview = call("preview_provider_switch", {{"input", kWorkSaved}});
    EXPECT_EQ(read_file(config_path()), before) << "a preview writes nothing";
    const Json state = call("switch_provider", {{"input", kWorkSaved}});
    const std::string after = read_file(config_path());

    // Every byte of the user's table, comments included, under the new name.
    EXPECT_NE(after.find(renamed(c.users, c.key, c.kept_as)), std::string::npos) << after;
    EXPECT_EQ(parse_toml_document(after).get("model_providers").get(c.key).string_member("base_url"),
              "https://work.test/v1");
    EXPECT_THAT(state.value("tableKept", ""), HasSubstr("[model_providers." + c.kept_as + "]"));
    EXPECT_THAT(state.value("tableKept", ""), HasSubstr("[model_providers." + c.key + "]"));
    EXPECT_EQ(preview.value("tableKept", ""), state.value("tableKept", ""));

    // The kept table is a row of the list; the table written is the saved provider's, and the next
    // switch writes over it keeping nothing.
    EXPECT_EQ(listed_row(call("list_saved_providers"), c.kept_as, "config")["baseUrl"], "https://azure.test/openai");
    EXPECT_FALSE(call("switch_provider", {{"input", kWorkSaved}}).contains("tableKept"));
}

INSTANTIATE_TEST_SUITE_P(Tables, SwitchKeepsTest, testing::ValuesIn(keep_cases()),
                         [](const testing::TestParamInfo<KeepCase>& param) { return std::string(param.param.name); });

// A row of config.toml alone, switched to under its own id, is the table the user picked: where it holds
// what the switch writes already, every byte of it stays, comments and sub-tables included.
class ListRowSwitchTest : public CodexHomeTest, public testing::WithParamInterface<std::string> {};

TEST_P(ListRowSwitchTest, KeepsItsOwnTableByteForByte) {
    const std::string table = "# my relay\n[model_providers.relay]  # by hand\nname = \"Relay\"\n"
                              "base_url = \"https://relay.test/v1\"  # the new one\n" + GetParam() +
                              "env_key = \"RELAY_KEY\"\n\n[model_providers.relay.http_headers]\n\"X-Org\" = \"o\"  # billing\n";
    write_file(config_path(), "model = \"m\"\n\n" + table);
    set_runtime({{"conversationMode", "perProfile"}});
    call("switch_provider", {{"input", listed_row(call("list_saved_providers"), "relay", "config")}});
    const std::string after = read_file(config_path());
    EXPECT_NE(after.find(table), std::string::npos) << after;
    EXPECT_EQ(parse_toml_document(after).root().string_member("model_provider"), "relay");
}

INSTANTIATE_TEST_SUITE_P(Tables, ListRowSwitchTest,
                         testing::Values("", "requires_openai_auth = false  # no login there\n"));

// The user's table ran on auth.json's key: the switch leaves no key of another host beside the table it
// writes, so that key leaves auth.json with it. Keeping the table says so, before and after, and claims
// no start on it that would have no key.
class SwitchKeepsTableKeyTest : public CodexHomeTest, public testing::WithParamInterface<Json> {};

TEST_P(SwitchKeepsTableKeyTest, TheKeptTablesKeyLeavingAuthJsonIsSaid) {
    const Json& work = GetParam();
    write_file(config_path(),
               "model = \"m\"\nmodel_provider = \"OpenAI\"\n[model_providers.OpenAI]\nname = \"Azure\"\n"
               "base_url = \"https://azure.test/openai\"\nrequires_openai_auth = true\n");
    write_file(auth_path(), "{\"OPENAI_API_KEY\": \"sk-azure\"}");
    call("save_provider", {{"provider", work}});

    const Json preview = call("preview_provider_switch", {{"input", work}});
    const Json state = call("switch_provider", {{"input", work}});
    const std::string auth = fs::exists(auth_path()) ? read_file(auth_path()) : "";
    ASSERT_EQ(auth.find("sk-azure"), std::string::npos) << auth;
    const std::string kept = state.value("tableKept", "");
    EXPECT_THAT(kept, HasSubstr("[model_providers.OpenAI-kept]"));
    EXPECT_THAT(kept, HasSubstr("auth.json"));
    EXPECT_THAT(kept, testing::Not(HasSubstr("can still be started"))) << kept;
    EXPECT_EQ(preview.value("tableKept", ""), kept);
}

INSTANTIATE_TEST_SUITE_P(Tables, SwitchKeepsTableKeyTest,
                         testing::Values(Json{{"id", "work"}, {"providerName", "Work"}, {"baseUrl", "https://work.test/v1"}},
                                         kWorkSaved));

}  // namespace
}  // namespace hl::test
