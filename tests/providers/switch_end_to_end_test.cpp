// The switch as the page drives it, through build/harborlite-invoke on a temporary Codex home.
#include <gmock/gmock.h>

#include "support/invoke_fixture.h"
#include "providers/config_toml.h"

namespace hl::test {
namespace {

// A config.toml written by hand: comments everywhere, other tables, odd spacing, CRLF in one place.
const std::string kRichConfig =
    "# Codex configuration, kept by hand\n"
    "model    =   \"o3\"   # the model I use\n"
    "approval_policy = 'on-request'\n"
    "\n"
    "[profiles.fast]   # a profile\n"
    "model = \"gpt-fast\"\r\n"
    "\n"
    "# Providers\n"
    "[model_providers.azure]\n"
    "name = \"Azure\"\n"
    "base_url = \"https://azure.example/openai\"\n"
    "query_params = { api-version = \"2025-04-01\" }\n"
    "\n"
    "[mcp_servers.docs]\n"
    "command = \"npx\"\n"
    "args = [\"-y\",   \"docs-server\"]   # odd spacing\n"
    "\n"
    "[[notes]]\n"
    "text = '''\n"
    "multi\n"
    "line'''\n";

// The quotes inside providerName must be escaped in TOML and come back unchanged, because
// expect_switched compares the parsed name with this value; the apiKey is what makes the switch
// write auth.json.
const Json kWork = {{"id", "work"}, {"providerName", "Work \"Lab\""}, {"baseUrl", "https://api.work.test/v1"},
                    {"model", "gpt-w"}, {"reasoningEffort", "low"}, {"apiKey", "sk-work"}};

class SwitchEndToEndTest : public InvokeFixture {
protected:
    // The runtime setting must be in place before the first invoke in a test, so the per-profile
    // test calls this before it writes config.toml.
    void set_mode(std::string_view mode) {
        set_runtime({{"conversationMode", mode}});
    }

    // The switched text parses, names the provider, and holds its table with the four keys in order.
    void expect_switched(const std::string& text, const std::string& key, const Json& provider) {
        toml::Document document = parse_toml_document(text);
        EXPECT_EQ(document.root().string_member("model_provider"), key);
        EXPECT_EQ(document.root().string_member("model"), provider["model"].get<std::string>());
        // The key is looked up as one segment, so a dotted id such as "my.provider" must be a
        // single quoted key, not nested tables.
        toml::Item entry = document.root().get("model_providers").get(key);
        ASSERT_TRUE(entry && entry.is_table()) << text;
        std::vector<std::string> keys;
        for (toml::Item item : entry.children()) keys.emplace_back(item.key());
        // The order and the count are both checked exactly, so a provider table that kept an extra
        // key such as env_key would fail here.
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "base_url", "wire_api", "requires_openai_auth"}));
        EXPECT_EQ(entry.string_member("name"), provider["providerName"].get<std::string>());
    }

    // Every line of `before` that the switch had no reason to touch is in `after`, byte for byte and
    // in the same order.
    void expect_lines_kept(const std::string& before, const std::string& after, const std::vector<std::string>& edited) {
        // from marks where the last matched line ended in `after`, so each kept line must appear
        // later than the one before it; that is what enforces order.
        std::size_t from = 0;
        std::size_t start = 0;
        while (start < before.size()) {
            std::size_t end = before.find('\n', start);
            // Each line keeps its own '\n', so CRLF endings are compared byte for byte; a last
            // line with no newline runs to the end of the text.
            end = end == std::string::npos ? before.size() : end + 1;
            std::string line = before.substr(start, end - start);
            start = end;
            bool was_edited = false;
            // With the prefix "model    =", only the top-level model line counts as edited; the
            // profile's "model = \"gpt-fast\"" has different spacing and still has to survive.
            for (const std::string& prefix : edited) was_edited |= line.starts_with(prefix);
            if (was_edited) continue;
            // find() rather than an equality check lets the switch insert new lines between kept
            // ones without failing.
            std::size_t at = after.find(line, from);
            ASSERT_NE(at, std::string::npos) << "lost or moved: " << line << "\nin:\n" << after;
            from = at + line.size();
        }
    }
};

TEST_F(SwitchEndToEndTest, SharedModeKeepsEveryUntouchedLine) {
    write_file(config_path(), kRichConfig);
    Json state = invoke_ok("switch_provider", {{"input", kWork}});
    std::string after = read_file(config_path());

    // With no mode set, the provider is written under the shared key "OpenAI" rather than under
    // its id.
    expect_switched(after, "OpenAI", kWork);
    expect_lines_kept(kRichConfig, after, {"model    ="});
    // Only the value of the edited line changes: its spacing and trailing comment stay.
    EXPECT_NE(after.find("model    =   \"gpt-w\"   # the model I use\n"), std::string::npos) << after;
    EXPECT_EQ(read_file(auth_path()), "{\n  \"OPENAI_API_KEY\": \"sk-work\"\n}\n");
    EXPECT_EQ(state["activeProviderId"], "work");
    EXPECT_EQ(state["configText"], after);

    // A second provider replaces the one OpenAI entry and leaves azure alone.
    Json other = {{"id", "other"}, {"baseUrl", "https://other.test"}, {"model", "gpt-o"}};
    // This input has no apiKey and no providerName, so the test expects the name "Provider" in the
    // table.
    state = invoke_ok("switch_provider", {{"input", other}});
    std::string again = read_file(config_path());
    expect_switched(again, "OpenAI", {{"model", "gpt-o"}, {"providerName", "Provider"}});
    expect_lines_kept(kRichConfig, again, {"model    ="});
    // There are two entries, azure and OpenAI, so the second switch replaced the OpenAI table
    // instead of adding a third.
    EXPECT_EQ(parse_toml_document(again).root().get("model_providers").size(), 2u);
    // The saved key belongs to api.work.test, and other.test is another origin, so auth.json is
    // removed rather than carried over.
    EXPECT_FALSE(fs::exists(auth_path())) << "work's key must not go to other.test";
    EXPECT_EQ(state["activeProviderId"], "other");
}

TEST_F(SwitchEndToEndTest, PerProfileModeWritesUnderTheProviderIdDotsIncluded) {
    set_mode("perProfile");
    write_file(config_path(), kRichConfig);
    invoke_ok("switch_provider", {{"input", kWork}});
    Json dotted = {{"id", "my.provider"}, {"providerName", "Dot"}, {"baseUrl", "https://dot.test"}, {"model", "gpt-d"}};
    Json state = invoke_ok("switch_provider", {{"input", dotted}});
    std::string after = read_file(config_path());

    expect_switched(after, "my.provider", dotted);
    // A dotted id has to be quoted in the header, or it would be read as nested tables.
    EXPECT_NE(after.find("[model_providers.\"my.provider\"]"), std::string::npos) << after;
    EXPECT_TRUE(parse_toml_document(after).root().get("model_providers").get("work").is_table());
    expect_lines_kept(kRichConfig, after, {"model    ="});
    EXPECT_EQ(state["activeProviderId"], "my.provider");
    EXPECT_EQ(state["modelProvider"], "my.provider");
}

TEST_F(SwitchEndToEndTest, EveryFormOfModelProviders) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t entries_after;  // entries of model_providers after the switch
        std::vector<std::string> edited;
        bool keeps_azure = false;  // the provider azure is still there with its base_url "u"
    };
    // In "plain value" the string is replaced by a table that holds only OpenAI (1 entry). In
    // "sub-headers only", azure, b and the new OpenAI give 3. In "headers", the old OpenAI table
    // keeps its keys under a new name beside the new one, giving 2.
    const Case cases[] = {
        // A table under the alias that no saved provider is stays whole under a name of its own.
        {"headers", "model = \"a\"\n[model_providers.OpenAI]\nname = \"x\"\nenv_key = \"K\" # kept\n[other]\nk = 1\n", 2,
         {"model =", "[model_providers.OpenAI]"}},
        {"sub-headers only", "# top\n[model_providers.azure.extra]\nk = 1\n[model_providers.b]\nbase_url = \"u\"\n", 3, {}},
        {"dotted keys", "model_providers.azure.base_url = \"u\"  # dotted\nmodel_providers.azure.name = \"n\"\n[z]\n", 2, {}, true},
        // An inline table's providers become sections of their own; none is lost.
        {"inline", "model_providers = { azure = { base_url = \"u\" }, OpenAI = { name = \"old\" } }\n[z]\nk = 1\n", 3,
         {"model_providers ="}, true},
        {"inline dotted", "model_providers = { azure.base_url = \"u\", azure.name = \"n\" }\n", 2, {"model_providers ="}, true},
        {"inline entry", "[model_providers]\nazure = { base_url = \"u\" }\n", 2, {}, true},
        {"plain value", "model_providers = \"none\"\n# after\n", 1, {"model_providers ="}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is rewritten for each case, so one case's config does not carry into the next.
        write_file(config_path(), c.text);
        invoke_ok("switch_provider", {{"input", kWork}});
        std::string after = read_file(config_path());
        expect_switched(after, "OpenAI", kWork);
        // Each case lists its own rewritten lines, and every other line of its text must survive.
        expect_lines_kept(c.text, after, c.edited);
        const toml::Item providers = parse_toml_document(after).root().get("model_providers");
        EXPECT_EQ(providers.size(), c.entries_after) << after;
        if (c.keeps_azure) {
            EXPECT_EQ(providers.get("azure").string_member("base_url"), "u") << after;
        }
    }
}

TEST_F(SwitchEndToEndTest, AFailedSwitchLeavesFilesAndLibraryAsTheyWere) {
    write_file(config_path(), kRichConfig);
    invoke_ok("save_provider", {{"provider", {{"id", "kept"}, {"baseUrl", "https://kept.test"}}}});
    Json library = invoke_ok("list_saved_providers");
    // A non-empty directory at the auth.json path cannot be replaced, so the write fails after the
    // config work has begun.
    fs::create_directories(auth_path() / "inside");  // writing auth.json fails: a directory is in the way

    // The error carries the operating system's message, and config.toml must come back byte for
    // byte.
    EXPECT_THAT(invoke_error("switch_provider", {{"input", kWork}}), ::testing::HasSubstr("(os error"));
    EXPECT_EQ(read_file(config_path()), kRichConfig);
    EXPECT_TRUE(fs::is_directory(auth_path() / "inside"));
    EXPECT_EQ(invoke_ok("list_saved_providers"), library);
}

TEST_F(SwitchEndToEndTest, PreviewListsTheChangedText) {
    const std::string before = "model = \"o3\"\n";
    write_file(config_path(), before);
    Json preview = invoke_ok("preview_provider_switch", {{"input", kWork}});
    // At least the two headers, one removal, one addition and the new table lines must be present.
    ASSERT_GE(preview["diff"].size(), 6u);
    EXPECT_EQ(preview["diff"][0], "--- current/config.toml");
    EXPECT_EQ(preview["diff"][1], "+++ provider/config.toml");
    EXPECT_EQ(preview["diff"][2], "-model = \"o3\"");
    EXPECT_EQ(preview["diff"][3], "+model = \"gpt-w\"");
    EXPECT_EQ(preview["diff"].back(), "+requires_openai_auth = true");
    // The preview response blanks the key, and neither file is written.
    EXPECT_EQ(preview["provider"]["apiKey"], "");
    EXPECT_EQ(read_file(config_path()), before);
    EXPECT_FALSE(fs::exists(auth_path()));
}

TEST_F(SwitchEndToEndTest, RawSaveOfInvalidTomlIsRefusedBeforeAnyBackup) {
    write_file(config_path(), kRichConfig);
    EXPECT_THAT(invoke_error("save_provider_toml_config", {{"input", {{"configText", "model = \"x\"\n[broken\n"}}}}),
                ::testing::StartsWith("invalid config.toml: TOML parse error at line 2"));
    EXPECT_EQ(read_file(config_path()), kRichConfig);
    EXPECT_EQ(backup_count(), 0u);
}

}  // namespace
}  // namespace hl::test
