// The switch, its preview and the raw save, run through the dispatcher on a temporary Codex home.
#include <map>

#include "backups/codex_credentials.h"
#include "platform/file_lock.h"
#include "storage/app_db.h"
#include "support/codex_home_fixture.h"

namespace hl::test {
namespace {

const Json kProvider = {{"id", "work"}, {"providerName", "Work"}, {"baseUrl", "https://api.work.test/v1/"},
                        {"model", "gpt-w"}, {"reasoningEffort", "Medium"}};

Json with(Json object, const Json& changes) {
    object.update(changes);
    return object;
}

class SwitchProviderTest : public CodexHomeTest {
protected:
    std::string stored_key_text(const std::string& id) {
        SQLite::Database db = open_app_db(engine().paths);
        SQLite::Statement query(db, "SELECT api_key FROM providers WHERE id = ?1");
        query.bind(1, id);
        return query.executeStep() ? query.getColumn(0).getString() : "<no row>";
    }
};

TEST_F(SwitchProviderTest, WritesConfigAuthAndTheLibraryRow) {
    write_file(config_path(), "# mine\nmodel = \"old\"  # keep\n\n[mcp_servers.x]\ncommand = \"x\"\n");
    Json state = call("switch_provider", {{"input", with(kProvider, {{"apiKey", "sk-work"}})}});

    EXPECT_EQ(read_file(config_path()),
              "# mine\nmodel = \"gpt-w\"  # keep\nmodel_reasoning_effort = \"medium\"\nmodel_provider = \"OpenAI\"\n\n"
              "[mcp_servers.x]\ncommand = \"x\"\n\n[model_providers.OpenAI]\nname = \"Work\"\n"
              "base_url = \"https://api.work.test/v1\"\nwire_api = \"responses\"\nrequires_openai_auth = true\n");
    EXPECT_EQ(read_file(auth_path()), "{\n  \"OPENAI_API_KEY\": \"sk-work\"\n}\n");
    EXPECT_EQ(state["activeProviderId"], "work");
    EXPECT_EQ(state["modelProvider"], "OpenAI");
    EXPECT_EQ(backup_count(), 1u);

    // The OpenAI table of config.toml is the saved row it was written from: one row, active, keyed.
    const Json listed = call("list_saved_providers");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], "work");
    EXPECT_EQ(listed[0]["source"], "saved+config");
    EXPECT_EQ(listed[0]["active"], true);
    EXPECT_EQ(listed[0]["hasApiKey"], true);
}

TEST_F(SwitchProviderTest, AuthJsonFollowsTheKeyTable) {
    call("save_provider", {{"provider", {{"id", "keyed"}, {"baseUrl", "https://k.test"}, {"apiKey", "sk-saved"}}}});
    const std::string old_auth = "{\"OPENAI_API_KEY\": \"sk-old\"}";
    struct Case {
        Json input;
        std::optional<std::string> auth_after;
    };
    const Case cases[] = {
        {with(kProvider, {{"apiKey", "sk-in"}, {"hasApiKey", false}}), "{\n  \"OPENAI_API_KEY\": \"sk-in\"\n}\n"},
        {{{"id", "keyed"}, {"baseUrl", "https://k.test"}, {"apiKey", ""}}, "{\n  \"OPENAI_API_KEY\": \"sk-saved\"\n}\n"},
        {with(kProvider, {{"id", "fresh"}, {"hasApiKey", false}}), std::nullopt},
        {with(kProvider, {{"id", "fresh3"}}), old_auth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.dump());
        write_file(auth_path(), old_auth);
        call("switch_provider", c.input);
        if (c.auth_after)
            EXPECT_EQ(read_file(auth_path()), *c.auth_after);
        else
            EXPECT_FALSE(fs::exists(auth_path()));
    }
    // A key or flag of another type is refused, and auth.json stays as it was.
    write_file(auth_path(), old_auth);
    EXPECT_APP_ERROR(call("switch_provider", with(kProvider, {{"id", "fresh"}, {"apiKey", 5}})),
                     "apiKey: invalid type: integer `5`, expected a string");
    EXPECT_APP_ERROR(call("switch_provider", with(kProvider, {{"id", "fresh2"}, {"hasApiKey", "false"}})),
                     "hasApiKey: invalid type: string \"false\", expected a boolean");
    EXPECT_EQ(read_file(auth_path()), old_auth);
}

TEST_F(SwitchProviderTest, AKeyNeverFollowsToAnotherOriginButAChatGptLoginStays) {
    call("switch_provider", {{"input", with(kProvider, {{"apiKey", "sk-work"}})}});
    const Json login = {{"tokens", {{"access_token", "t"}}}};
    write_file(auth_path(), with(login, {{"OPENAI_API_KEY", "sk-work"}}).dump());

    // Same scheme, host and port, another path: the key was used there and stays.
    call("switch_provider", {{"input", {{"id", "v2"}, {"baseUrl", "https://api.work.test/v2"}}}});
    EXPECT_EQ(parse_json_text(read_file(auth_path()))["OPENAI_API_KEY"], "sk-work");
    for (const char* elsewhere : {"https://other.test/v1", "http://api.work.test/v1", "https://api.work.test:8443/v1"}) {
        SCOPED_TRACE(elsewhere);
        call("switch_provider", {{"input", {{"id", "work"}, {"baseUrl", kProvider["baseUrl"]}}}});  // back home
        write_file(auth_path(), with(login, {{"OPENAI_API_KEY", "sk-work"}}).dump());
        call("switch_provider", {{"input", {{"id", "other"}, {"baseUrl", elsewhere}}}});
        EXPECT_EQ(parse_json_text(read_file(auth_path())), login);
    }
    call("switch_provider", {{"input", with(kProvider, {{"apiKey", "sk-x"}})}});
    write_file(auth_path(), R"({"OPENAI_API_KEY": "sk-x"})");
    call("switch_provider", {{"input", {{"id", "third"}, {"baseUrl", "https://third.test"}}}});
    EXPECT_FALSE(fs::exists(auth_path())) << "nothing but the key: the file goes";
}

// A key beside a login that auth_mode names is sent nowhere, so it has no home to leave: a keyless
// switch leaves auth.json as the user has it, and Codex still sends the key to no host.
TEST_F(SwitchProviderTest, AKeyCodexSendsNowhereStaysThroughAKeylessSwitch) {
    const Json auth = {{"OPENAI_API_KEY", "sk-kept"}, {"auth_mode", "chatgpt"}, {"tokens", {{"access_token", "t"}}}};
    write_file(auth_path(), auth.dump());
    call("switch_provider", {{"input", {{"id", "relay"}, {"baseUrl", "https://relay.test/v1"}}}});
    EXPECT_EQ(parse_json_text(read_file(auth_path())), auth);
    for (const ProviderSend& send : codex_credential_sends(read_file(config_path()), read_file(auth_path())).providers)
        EXPECT_NE(send.credential, SentCredential::ApiKey) << send.table;
}

// Codex sends what auth_mode names, and a ChatGPT login wherever a table requires OpenAI auth and no key
// is there: a keyed switch keeps the login beside its key, a keyless one to another host than OpenAI's
// writes its table without OpenAI auth and says why, and the way back to OpenAI finds the login again.
TEST_F(SwitchProviderTest, AChatGptLoginStaysAndGoesOnlyToOpenAi) {
    const Json login = {{"OPENAI_API_KEY", nullptr}, {"auth_mode", "chatgpt"}, {"last_refresh", "2026-12-01T00:00:00Z"},
                        {"tokens", {{"access_token", "t"}, {"refresh_token", "r"}}}};
    write_file(auth_path(), login.dump());
    Json state = call("switch_provider", {{"input", with(kProvider, {{"apiKey", "sk-work"}})}});
    EXPECT_EQ(parse_json_text(read_file(auth_path())),
              with(login, {{"OPENAI_API_KEY", "sk-work"}, {"auth_mode", "apikey"}}));
    EXPECT_FALSE(state.contains("loginWithheld"));

    const Json relay = {{"id", "relay"}, {"providerName", "Relay"}, {"baseUrl", "http://127.0.0.1:8080/v1"}};
    const Json preview = call("preview_provider_switch", {{"input", relay}});
    state = call("switch_provider", {{"input", relay}});
    Json expected = login;
    expected.erase("auth_mode");
    expected.erase("OPENAI_API_KEY");
    EXPECT_EQ(parse_json_text(read_file(auth_path())), expected) << "the key went, and its auth_mode with it";
    EXPECT_THAT(read_file(config_path()), testing::HasSubstr("requires_openai_auth = false"));
    EXPECT_THAT(state.value("loginWithheld", ""), testing::HasSubstr("no ChatGPT login to 127.0.0.1:8080"));
    EXPECT_THAT(state.value("loginWithheld", ""), testing::HasSubstr("login stays in auth.json"));
    EXPECT_EQ(preview.value("loginWithheld", ""), state.value("loginWithheld", ""));
    EXPECT_THAT(preview["diff"], testing::Contains("+requires_openai_auth = false"));
    for (const Json& record : call("list_saved_providers")) {
        if (record["id"] != "relay") continue;
        EXPECT_EQ(record["requiresOpenaiAuth"], true) << "the library keeps the form's choice";
    }

    // OpenAI's own hosts get the login, as Codex's built-in provider does.
    for (const char* url : {"https://api.openai.com/v1", "https://chatgpt.com/backend-api/codex"}) {
        SCOPED_TRACE(url);
        state = call("switch_provider", {{"input", {{"id", "direct"}, {"baseUrl", url}}}});
        EXPECT_THAT(read_file(config_path()), testing::HasSubstr("requires_openai_auth = true"));
        EXPECT_FALSE(state.contains("loginWithheld"));
        EXPECT_EQ(parse_json_text(read_file(auth_path())), expected);
    }
    // Nothing in auth.json: the table still goes without OpenAI auth, so a login made later stays home.
    fs::remove(auth_path());
    state = call("switch_provider", {{"input", relay}});
    EXPECT_THAT(read_file(config_path()), testing::HasSubstr("requires_openai_auth = false"));
    EXPECT_THAT(state.value("loginWithheld", ""), testing::Not(testing::HasSubstr("login stays")));
    // A key kept at its own origin is what Codex sends there: the table keeps OpenAI auth.
    call("switch_provider", {{"input", with(relay, {{"apiKey", "sk-relay"}})}});
    state = call("switch_provider", {{"input", with(relay, {{"id", "relay2"}})}});
    EXPECT_THAT(read_file(config_path()), testing::HasSubstr("requires_openai_auth = true"));
    EXPECT_FALSE(state.contains("loginWithheld"));
}

// A key is taken as relays take it at every door: the white space a paste brings goes, and a control
// character inside is refused before anything is written.
TEST_F(SwitchProviderTest, KeysAreTrimmedAtEveryDoorAndAControlCharacterIsRefused) {
    const auto clear_keys = [&] {
        std::map<std::string, std::string> keys;
        const Json exported = parse_json_text(call("export_providers", {{"includeSecrets", true}})["content"].get<std::string>());
        for (const Json& record : exported["providers"]) keys[record["id"]] = record["apiKey"];
        return keys;
    };
    const auto auth_key = [&] { return parse_json_text(read_file(auth_path()))["OPENAI_API_KEY"]; };
    const auto doors = [&](const std::string& key) {
        call("save_provider", {{"provider", {{"id", "saved"}, {"baseUrl", "https://s.test"}, {"apiKey", key}}}});
        call("import_providers",
             {{"content", Json::array({{{"id", "imported"}, {"providerName", "I"}, {"baseUrl", "https://i.test"},
                                        {"apiKey", key}}}).dump()}});
        call("switch_provider", {{"input", with(kProvider, {{"apiKey", key}})}});
    };
    doors(" \tsk-x \r\n");
    EXPECT_EQ(auth_key(), "sk-x");
    EXPECT_EQ(clear_keys(), (std::map<std::string, std::string>{{"imported", "sk-x"}, {"saved", "sk-x"}, {"work", "sk-x"}}));
    call("save_provider_toml_config", {{"input", {{"configText", read_file(config_path())}, {"apiKey", "\u3000sk-raw\n"}}}});
    EXPECT_EQ(auth_key(), "sk-raw");

    const std::string config = read_file(config_path());
    const std::size_t backups = backup_count();
    for (const char* bad : {"sk-a\nb", "sk\tb"}) {
        SCOPED_TRACE(bad);
        const auto refused = testing::HasSubstr("Provider API Key contains a control character");
        EXPECT_APP_ERROR(call("save_provider", {{"provider", {{"id", "saved"}, {"baseUrl", "https://s.test"}, {"apiKey", bad}}}}),
                         refused);
        EXPECT_APP_ERROR(call("import_providers", {{"content", Json::array({{{"providerName", "I"}, {"baseUrl", "https://i.test"},
                                                                             {"apiKey", bad}}}).dump()}}),
                         refused);
        EXPECT_APP_ERROR(call("switch_provider", {{"input", with(kProvider, {{"apiKey", bad}})}}), refused);
        EXPECT_APP_ERROR(call("preview_provider_switch", {{"input", with(kProvider, {{"apiKey", bad}})}}), refused);
        EXPECT_APP_ERROR(call("save_provider_toml_config", {{"input", {{"configText", config}, {"apiKey", bad}}}}), refused);
    }
    EXPECT_EQ(clear_keys(), (std::map<std::string, std::string>{{"imported", "sk-x"}, {"saved", "sk-x"}, {"work", "sk-x"}}));
    EXPECT_EQ(auth_key(), "sk-raw");
    EXPECT_EQ(backup_count(), backups);

    // A key saved untrimmed by another tool is written trimmed; one with a line feed is refused.
    SQLite::Database db = open_app_db(engine().paths);
    db.exec("UPDATE providers SET api_key = ' sk-old\n' WHERE id = 'saved'");
    call("switch_provider", {{"input", {{"id", "saved"}, {"baseUrl", "https://s.test"}}}});
    EXPECT_EQ(auth_key(), "sk-old");
    db.exec("UPDATE providers SET api_key = 'sk-o\nld' WHERE id = 'saved'");
    EXPECT_APP_ERROR(call("switch_provider", {{"input", {{"id", "saved"}, {"baseUrl", "https://s.test"}}}}),
                     testing::HasSubstr("control character (U+000A"));
    EXPECT_EQ(auth_key(), "sk-old");
}

TEST_F(SwitchProviderTest, BadInputIsRefusedBeforeAnyBackupOrWrite) {
    write_file(config_path(), "model = \"old\"\n");
    struct Case {
        Json changes;
        std::string text;
    };
    const Case cases[] = {
        {{{"baseUrl", "https://user@h.test"}}, "Provider Base URL cannot contain credentials, query, or fragment"},
        {{{"baseUrl", "file:///etc"}}, "Provider Base URL must be an absolute HTTP(S) URL"},
        {{{"baseUrl", "https://"}}, "invalid Provider Base URL: empty host"},
        {{{"model", "a b"}}, "model contains unsupported characters"},
        {{{"model", ""}}, "model contains unsupported characters"},
        {{{"reasoningEffort", "minimal"}}, "reasoning effort must be low, medium, high, or xhigh"},
        {{{"wireApi", "Chat"}}, "wire API must be responses or chat"},
        {{{"baseUrl", 5}}, "baseUrl: invalid type: integer `5`, expected a string"},
        {{{"requiresOpenaiAuth", "false"}}, "requiresOpenaiAuth: invalid type: string \"false\", expected a boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changes.dump());
        EXPECT_APP_ERROR(call("switch_provider", {{"input", with(kProvider, c.changes)}}), c.text);
        EXPECT_APP_ERROR(call("preview_provider_switch", {{"input", with(kProvider, c.changes)}}), c.text);
    }
    EXPECT_EQ(backup_count(), 0u);
    EXPECT_EQ(read_file(config_path()), "model = \"old\"\n");
    EXPECT_TRUE(call("list_saved_providers").empty());
}

// A row of a stale list (another window deleted the provider, or its key) that counts on the saved key:
// the switch, its preview, switch-and-launch and the save refuse it before anything is written, so the
// provider never comes back without its key. A key typed anew, a new provider and a row of config.toml
// alone still go through.
TEST_F(SwitchProviderTest, AStaleRowCountingOnASavedKeyTheLibraryLacksIsRefused) {
    write_file(config_path(), "model = \"old\"\n");
    const auto listed_row = [&](const std::string& name) {
        for (const Json& record : call("list_saved_providers"))
            if (record["providerName"] == name) return with(record, {{"configDir", codex_home_.string()}});
        return Json();
    };
    call("save_provider", {{"provider", {{"id", "relay"}, {"providerName", "Relay"}, {"baseUrl", "https://relay.test/v1"}, {"apiKey", "sk-relay"}}}});
    call("save_provider", {{"provider", {{"id", "bare"}, {"providerName", "Bare"}, {"baseUrl", "https://bare.test/v1"}, {"apiKey", "sk-bare"}}}});
    const Json relay = listed_row("Relay");
    const Json bare = listed_row("Bare");
    ASSERT_EQ(relay["hasApiKey"], true);
    // Elsewhere: Relay is deleted, Bare's key is cleared.
    call("delete_saved_provider", {{"id", "relay"}});
    call("save_provider", {{"provider", {{"id", "bare"}, {"providerName", "Bare"}, {"baseUrl", "https://bare.test/v1"}, {"clearApiKey", true}, {"editedId", "bare"}}}});

    const struct {
        Json row;
        std::string text;
    } cases[] = {
        {relay, "provider \"Relay\" was deleted"},
        {bare, "provider \"Bare\": its saved key is gone: enter it again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (const char* operation : {"switch_provider", "preview_provider_switch", "switch_provider_and_launch"})
            EXPECT_APP_ERROR(call(operation, {{"input", c.row}}), c.text) << operation;
        // The page's form of the row: the provider's members, not the listing's.
        Json form = c.row;
        for (const char* listing_member : {"active", "notSwitchableReason", "unknownWireApi", "configDir"}) form.erase(listing_member);
        EXPECT_APP_ERROR(call("save_provider", {{"provider", form}}), c.text);
    }
    EXPECT_EQ(backup_count(), 0u);
    EXPECT_EQ(read_file(config_path()), "model = \"old\"\n");
    EXPECT_FALSE(fs::exists(auth_path()));
    EXPECT_EQ(stored_key_text("relay"), "<no row>");
    EXPECT_EQ(stored_key_text("bare"), "");

    // With the key typed again the row switches, and the provider is saved with it.
    call("switch_provider", {{"input", with(relay, {{"apiKey", "sk-new"}})}});
    EXPECT_EQ(parse_json_text(read_file(auth_path()))["OPENAI_API_KEY"], "sk-new");
    // A row of config.toml alone keeps auth.json's key by the switch's own rule; a new provider has none.
    const Json config_row = with(listed_row("Relay"), {{"id", "OpenAI"}, {"source", "config"}, {"providerName", "Relay"}});
    call("switch_provider", {{"input", config_row}});
    EXPECT_EQ(parse_json_text(read_file(auth_path()))["OPENAI_API_KEY"], "sk-new");
    call("switch_provider", {{"input", with(kProvider, {{"id", "typed"}, {"hasApiKey", false}})}});
    EXPECT_EQ(stored_key_text("typed"), "");
}

// A raw save follows the switch's rule: the key in auth.json stays only while the saved text's active
// provider keeps the origin it was written for; a ChatGPT login beside it always stays. The preview
// tells the page before it asks.
TEST_F(SwitchProviderTest, RawSaveKeepsTheKeyOnlyAtItsOrigin) {
    call("switch_provider", {{"input", with(kProvider, {{"apiKey", "sk-work"}})}});
    const Json login = {{"tokens", {{"access_token", "t"}}}};
    write_file(auth_path(), with(login, {{"OPENAI_API_KEY", "sk-work"}}).dump());
    const std::string switched = read_file(config_path());
    const auto text_at = [&](const std::string& url) {
        std::string text = switched;
        const std::string base = "https://api.work.test/v1";
        text.replace(text.find(base), base.size(), url);
        return text;
    };
    const auto save = [&](const std::string& text) {
        const Json preview = call("preview_provider_toml_save", {{"input", {{"configText", text}}}});
        call("save_provider_toml_config", {{"input", {{"configText", text}, {"apiKey", ""}}}});
        return preview;
    };

    EXPECT_EQ(save("# a note\n" + switched)["removesApiKey"], false);
    EXPECT_EQ(save(text_at("https://api.work.test/v2"))["removesApiKey"], false);
    EXPECT_EQ(parse_json_text(read_file(auth_path()))["OPENAI_API_KEY"], "sk-work");

    // The key goes, and the login beside it would go to the new host in its stead: the table
    // stops asking for it, and both the preview and the save say so.
    const std::string elsewhere = text_at("https://other.test/v1");
    const Json preview = save(elsewhere);
    EXPECT_EQ(preview["removesApiKey"], true);
    EXPECT_THAT(preview["baseUrl"].get<std::string>(), ::testing::StartsWith("https://other.test/v1"));
    EXPECT_THAT(preview["credentialNotes"].dump(), ::testing::HasSubstr("requires_openai_auth = false"));
    std::string withheld = elsewhere;
    withheld.replace(withheld.find("requires_openai_auth = true"), 27, "requires_openai_auth = false");
    EXPECT_EQ(read_file(config_path()), withheld);
    EXPECT_EQ(parse_json_text(read_file(auth_path())), login);

    // A key of the save's own is written whatever the origin.
    call("save_provider_toml_config", {{"input", {{"configText", text_at("https://third.test")}, {"apiKey", "sk-3"}}}});
    EXPECT_EQ(parse_json_text(read_file(auth_path()))["OPENAI_API_KEY"], "sk-3");
}

TEST_F(SwitchProviderTest, AConfigThatCannotBeReadOrParsedIsLeftAlone) {
    const std::string latin1 = "model = \"caf\xe9\"\n";
    write_file(config_path(), latin1);
    EXPECT_APP_ERROR(call("switch_provider", kProvider), config_path().string() + ": stream did not contain valid UTF-8");
    EXPECT_EQ(read_file(config_path()), latin1);

    write_file(config_path(), "model = \n");
    EXPECT_APP_ERROR(call("switch_provider", kProvider), ::testing::StartsWith("invalid config.toml: TOML parse error at line 1"));
    EXPECT_EQ(read_file(config_path()), "model = \n");
    EXPECT_TRUE(call("list_saved_providers").empty());
}

TEST_F(SwitchProviderTest, ALostKeyFileFailsOnlyTheSwitchThatNeedsTheKey) {
    call("switch_provider", with(kProvider, {{"apiKey", "sk-work"}}));
    call("save_provider", {{"provider", {{"id", "spare"}, {"baseUrl", "https://spare.test"}, {"apiKey", "sk-spare"}}}});
    fs::remove_all(home_.key_dir());
    const std::string config = read_file(config_path());

    EXPECT_EQ(call("get_codex_state")["activeProviderId"], "work");
    EXPECT_EQ(call("list_saved_providers").size(), 2u);
    EXPECT_EQ(call("delete_saved_provider", {{"id", "spare"}}).size(), 1u);
    // Saving the row without a new key keeps the stored key untouched.
    const std::string stored_before = stored_key_text("work");
    EXPECT_EQ(call("save_provider", {{"provider", with(kProvider, {{"model", "gpt-x"}, {"editedId", "work"}})}})["model"], "gpt-x");
    EXPECT_EQ(stored_key_text("work"), stored_before);
    const fs::path key_file = home_.key_dir() / "master.key";
    EXPECT_APP_ERROR(call("switch_provider", kProvider),
                     "saved Provider API Key cannot be decrypted: the key file " + key_file.string() + " is missing");
    EXPECT_EQ(read_file(config_path()), config);
    EXPECT_EQ(read_file(auth_path()), "{\n  \"OPENAI_API_KEY\": \"sk-work\"\n}\n");
    // Even with a key of its own, no second key file is made while the stored keys need the first.
    EXPECT_APP_ERROR(call("switch_provider", with(kProvider, {{"apiKey", "sk-new"}})),
                     ::testing::StartsWith("API key cannot be protected: the key file " + key_file.string() + " is missing, but "));
    EXPECT_FALSE(fs::exists(key_file));
    EXPECT_EQ(read_file(config_path()), config);
}

TEST_F(SwitchProviderTest, PreviewRefusesAConfigTheSwitchWouldRefuse) {
    const std::string latin1 = "model = \"caf\xe9\"\n";
    write_file(config_path(), latin1);
    EXPECT_APP_ERROR(call("preview_provider_switch", kProvider), config_path().string() + ": stream did not contain valid UTF-8");
    fs::remove(config_path());
    fs::create_directories(config_path());
    EXPECT_APP_ERROR(call("preview_provider_switch", kProvider),
                     "cannot read " + config_path().string() + ": it is a directory");
    fs::remove(config_path());
    EXPECT_EQ(call("preview_provider_switch", kProvider)["changed"], true);  // a missing file is an empty one
}

TEST_F(SwitchProviderTest, AFailedAuthWriteRollsEverythingBack) {
    const std::string config = "model = \"old\"\n";
    write_file(config_path(), config);
    fs::create_directories(auth_path() / "inside");  // replacing a directory fails
    EXPECT_APP_ERROR(call("switch_provider", with(kProvider, {{"apiKey", "sk"}})), auth_path().string() + ": Is a directory (os error 21)");
    EXPECT_EQ(read_file(config_path()), config);
    EXPECT_TRUE(fs::is_directory(auth_path() / "inside"));
    EXPECT_TRUE(call("list_saved_providers").empty());
    EXPECT_EQ(backup_count(), 1u);
}

TEST_F(SwitchProviderTest, AFailedCommitPutsBothFilesBack) {
    const std::string config = "model = \"old\"\n";
    write_file(config_path(), config);
    // A reader in the middle of a statement keeps the switch's COMMIT from taking its lock; after the
    // busy wait the COMMIT fails.
    EngineSettings settings = offline_test_settings();
    settings.storage_waits.sqlite_busy = std::chrono::milliseconds(50);
    engine_ = open_test_engine(home_, std::move(settings));
    SQLite::Database reader = open_app_db(engine().paths);
    reader.exec("INSERT INTO providers (id,provider_name,base_url,model,created_at,updated_at) VALUES "
                "('a','a','u','m','t','t'),('b','b','u','m','t','t')");
    SQLite::Statement scan(reader, "SELECT id FROM providers");
    ASSERT_TRUE(scan.executeStep());

    EXPECT_APP_ERROR(call("switch_provider", with(kProvider, {{"apiKey", "sk"}})), "database is locked");
    EXPECT_EQ(read_file(config_path()), config);
    EXPECT_FALSE(fs::exists(auth_path()));
    scan.reset();
    EXPECT_EQ(call("list_saved_providers").size(), 2u);
}

TEST_F(SwitchProviderTest, PreviewShowsTheChangeAndWritesNothing) {
    write_file(config_path(), "model = \"old\"\r\n");
    Json preview = call("preview_provider_switch", {{"provider", with(kProvider, {{"apiKey", "sk"}, {"hasApiKey", false}})}});
    EXPECT_EQ(preview["changed"], true);
    EXPECT_EQ(preview["configDir"], codex_home_.string());
    EXPECT_EQ(preview["provider"]["apiKey"], "");
    EXPECT_EQ(preview["provider"]["clearAuth"], false);
    EXPECT_EQ(preview["diff"], (Json{"--- current/config.toml", "+++ provider/config.toml", "-model = \"old\"",
                                     "+model = \"gpt-w\"", "+model_reasoning_effort = \"medium\"",
                                     "+model_provider = \"OpenAI\"", "+", "+[model_providers.OpenAI]",
                                     "+name = \"Work\"", "+base_url = \"https://api.work.test/v1\"",
                                     "+wire_api = \"responses\"", "+requires_openai_auth = true"}));
    EXPECT_EQ(read_file(config_path()), "model = \"old\"\r\n");
    EXPECT_EQ(backup_count(), 0u);

    call("switch_provider", kProvider);
    preview = call("preview_provider_switch", kProvider);
    EXPECT_EQ(preview["changed"], false);
    EXPECT_EQ(preview["diff"], Json::array());

    // The provider object's own configDir hides the top-level one; one of the wrong type is refused.
    fs::path other = home_.root() / "other";
    preview = call("preview_provider_switch", {{"configDir", other.string()}, {"input", with(kProvider, {{"configDir", nullptr}})}});
    EXPECT_EQ(preview["configDir"], codex_home_.string());
    EXPECT_APP_ERROR(call("preview_provider_switch", {{"configDir", other.string()}, {"input", with(kProvider, {{"configDir", 1}})}}),
                     "configDir: invalid type: integer `1`, expected a string");
    preview = call("preview_provider_switch", {{"configDir", other.string()}, {"input", kProvider}});
    EXPECT_EQ(preview["configDir"], (root_ / "other").string());
    EXPECT_FALSE(fs::exists(other)) << "a preview makes no Codex home";

    // A blank name is the id's, in config.toml as in the library row the switch saves.
    preview = call("preview_provider_switch", with(kProvider, {{"providerName", " "}}));
    EXPECT_EQ(preview["provider"]["providerName"], "work");
    EXPECT_THAT(preview["diff"], testing::Contains("+name = \"work\""));
}

TEST_F(SwitchProviderTest, RawSaveWritesTheTextAsTyped) {
    write_file(auth_path(), "{\"OPENAI_API_KEY\": \"sk-old\"}");
    for (const char* text : {"model = \"  \"\n", "x = 1\n"}) {
        EXPECT_APP_ERROR(call("save_provider_toml_config", {{"input", {{"configText", text}}}}), "config.toml must contain a non-empty string model");
    }
    EXPECT_APP_ERROR(call("save_provider_toml_config", {{"configText", "model = = 1"}}), ::testing::StartsWith("invalid config.toml: "));
    EXPECT_EQ(backup_count(), 0u);
    EXPECT_FALSE(fs::exists(config_path()));

    // No provider named, before and after: the built-in one, where the key was used, so it stays.
    const std::string text = "model   = 'raw'  # as typed\n";
    Json state = call("save_provider_toml_config", {{"configText", text}, {"apiKey", ""}});
    EXPECT_EQ(read_file(config_path()), text);
    EXPECT_EQ(read_file(auth_path()), "{\"OPENAI_API_KEY\": \"sk-old\"}");
    EXPECT_EQ(state["model"], "raw");

    // An effort this program does not know is no reason to fail the state that answers the save.
    state = call("save_provider_toml_config", {{"input", {{"configText", text + "model_reasoning_effort = \"minimal\"\n"}, {"apiKey", " sk-new "}}}});
    EXPECT_EQ(state["reasoningEffort"], "minimal");
    EXPECT_EQ(read_file(auth_path()), "{\n  \"OPENAI_API_KEY\": \"sk-new\"\n}\n");
    EXPECT_EQ(backup_count(), 2u);
    EXPECT_TRUE(call("list_saved_providers").empty());
}

// Saving the text the file holds already writes nothing: no backup (so none pruned at the limit), no
// rewrite of either file, even where a changed text would take the key out of auth.json; the answer
// says so.
TEST_F(SwitchProviderTest, ARawSaveWithNoChangeWritesNothing) {
    // No provider named, and a key in auth.json of no known origin: a changed text would take it out.
    const std::string text = "model = \"raw\"\nmodel_provider = \"gone\"\n";
    write_file(config_path(), "model = \"first\"\n");
    call("set_backup_limit", {{"limit", 1}});
    call("save_provider_toml_config", {{"input", {{"configText", text}, {"apiKey", "sk-old"}}}});
    const Json backups = call("list_backups");
    ASSERT_EQ(backups.size(), 1u);
    const auto inode = [](const fs::path& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
    };
    const ino_t config_inode = inode(config_path());
    const ino_t auth_inode = inode(auth_path());

    EXPECT_EQ(call("preview_provider_toml_save", {{"input", {{"configText", text}}}})["removesApiKey"], false);
    for (const char* key : {"", "sk-old"}) {
        const Json state = call("save_provider_toml_config", {{"input", {{"configText", text}, {"apiKey", key}}}});
        EXPECT_EQ(state["nothingToSave"], true) << key;
        EXPECT_EQ(state["model"], "raw");
        EXPECT_EQ(read_file(config_path()), text);
        EXPECT_EQ(inode(config_path()), config_inode) << key;
        EXPECT_EQ(inode(auth_path()), auth_inode) << key;
        EXPECT_EQ(parse_json_text(read_file(auth_path()))["OPENAI_API_KEY"], "sk-old");
        EXPECT_EQ(call("list_backups"), backups) << key;
    }

    // Another key is a change: written under a backup, which prunes the oldest at the limit.
    const Json state = call("save_provider_toml_config", {{"input", {{"configText", text}, {"apiKey", "sk-new"}}}});
    EXPECT_FALSE(state.contains("nothingToSave"));
    EXPECT_EQ(parse_json_text(read_file(auth_path()))["OPENAI_API_KEY"], "sk-new");
    EXPECT_NE(call("list_backups"), backups);
}

}  // namespace
}  // namespace hl::test

namespace hl::test {
namespace {

// While a Codex session is open, its daemon keeps the auth.json it read: every writer of the pair is
// refused before its backup, both files as they were, and goes through once the session is closed.
TEST_F(SwitchProviderTest, EveryPairWriterWaitsWhileACodexSessionIsOpen) {
    write_file(config_path(), "model = \"m\"\n");
    write_file(auth_path(), R"({"OPENAI_API_KEY": null, "tokens": {"access_token": "t"}})");
    call("switch_provider", {{"input", with(kProvider, {{"apiKey", "sk-work"}})}});
    const std::string backup_id = call("list_backups")[0]["id"];
    const std::string relay_text = "model = \"m\"\nmodel_provider = \"relay\"\n[model_providers.relay]\n"
                                   "base_url = \"https://relay.test/v1\"\nrequires_openai_auth = true\n";
    const struct {
        const char* operation;
        Json arguments;
    } writers[] = {
        {"switch_provider", {{"input", with(kProvider, {{"baseUrl", "https://two.test/v1"}, {"apiKey", "sk-two"}})}}},
        {"save_provider_toml_config", {{"input", {{"configText", relay_text}, {"apiKey", "sk-relay"}}}}},
        {"restore_backup_file", {{"backupId", backup_id}, {"fileName", "auth.json"}}},
        {"switch_provider", {{"input", with(kProvider, {{"apiKey", "sk-work"}})}}},
        {"restore_backup_file", {{"backupId", backup_id}, {"fileName", "config.toml"}}},
        {"save_provider_toml_config", {{"input", {{"configText", relay_text}, {"apiKey", "sk-relay"}}}}},
        {"restore_backup", {{"backupId", backup_id}}},
    };
    fs::create_directories(codex_home_ / "thread-writer-locks");
    for (const auto& writer : writers) {
        const std::string config = read_file(config_path());
        const std::string auth = read_file(auth_path());
        const std::size_t backups = backup_count();
        std::optional<platform::FileDescriptor> session =
            platform::open_or_create_read_write(codex_home_ / "thread-writer-locks" / "open.lock");
        ASSERT_TRUE(platform::try_lock_exclusive(*session));
        EXPECT_APP_ERROR(call(writer.operation, writer.arguments), ::testing::StartsWith("Codex sessions are open")) << writer.operation;
        EXPECT_EQ(read_file(config_path()), config) << writer.operation;
        EXPECT_EQ(read_file(auth_path()), auth) << writer.operation;
        EXPECT_EQ(backup_count(), backups) << writer.operation;
        session.reset();
        fs::remove(codex_home_ / "thread-writer-locks" / "open.lock");
        // Closed: the same request goes through, unless it would change nothing.
        (void)call(writer.operation, writer.arguments);
        EXPECT_THAT(read_file(auth_path()), ::testing::HasSubstr("tokens")) << writer.operation << ": the login stays";
    }
}

}  // namespace
}  // namespace hl::test
