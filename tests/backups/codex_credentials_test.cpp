// The model of what Codex sends, and the one rule every writer of the pair applies, on small pairs. The
// real CLI judges the model across the generated table in codex_cli_credential_table_test.cpp; here are
// the rule's outcomes a writer depends on.
#include <gmock/gmock.h>

#include "backups/codex_credentials.h"

namespace hl {
namespace {

using testing::HasSubstr;

const std::string kRelayUrl = "https://relay.test/v1";
const std::string kOtherUrl = "https://other.test/v1";
const std::string kRelayKey = R"({"OPENAI_API_KEY": "sk-R"})";
const std::string kLoginOnly = R"({"OPENAI_API_KEY": null, "tokens": {"access_token": "t"}})";
const std::string kRelayKeyAndLogin = R"({"OPENAI_API_KEY": "sk-R", "tokens": {"access_token": "t"}})";
const std::string kChatgptModeAuth = R"({"auth_mode": "chatgpt", "OPENAI_API_KEY": "sk-R", "tokens": {"access_token": "t"}})";
const std::string kOpenAiUrl = "https://api.openai.com/v1";

// Builds one [model_providers.<id>] table. By default it asks for OpenAI auth; extra replaces that
// line, so passing "" leaves a table with no requires_openai_auth line at all.
std::string credential_table(const std::string& id, const std::string& url, const std::string& extra = "requires_openai_auth = true\n") {
    return "[model_providers." + id + "]\nname = \"" + id + "\"\nbase_url = \"" + url + "\"\n" + extra;
}

// The root lines sit between model_provider and a blank line, ahead of every table, so settings
// such as forced_login_method or openai_base_url stay at the top level and not inside the last
// table.
std::string config_with(const std::string& active, const std::string& tables, const std::string& root = "") {
    return "model = \"m\"\nmodel_provider = \"" + active + "\"\n" + root + "\n" + tables;
}

// Looks up one provider's entry by table name. A name not found fails the test and returns a
// default ProviderSend, so the caller's checks still run and report against it.
ProviderSend provider_send_of(const CodexSends& sends, const std::string& name) {
    for (const ProviderSend& send : sends.providers)
        if (send.table == name) return send;
    ADD_FAILURE() << "no provider " << name;
    return {};
}

// Each case reads one config.toml/auth.json pair and checks, for one named provider, which
// credential Codex sends and to which origin.
TEST(CodexCredentialSends, ReadsThePairAsCodexDoes) {
    struct Case {
        const char* label;
        std::string config;
        std::optional<std::string> auth;
        const char* provider;
        SentCredential credential;
        // The base URL the credential would reach for that provider.
        std::optional<std::string> origin;
    };
    const std::string two = credential_table("relay", kRelayUrl) + credential_table("other", kOtherUrl);
    // The "openai" cases name the built-in provider, which is listed even though no table defines
    // it. Its origin depends on the credential: a key goes to api.openai.com and a login goes to
    // the ChatGPT backend, unless openai_base_url moves it.
    const Case cases[] = {
        {"a key to a table that asks", config_with("relay", two), kRelayKey, "relay", SentCredential::ApiKey, kRelayUrl},
        {"an inactive table takes it too", config_with("relay", two), kRelayKey, "other", SentCredential::ApiKey, kOtherUrl},
        {"no line is false", config_with("relay", credential_table("relay", kRelayUrl, "")), kRelayKey, "relay", SentCredential::None, kRelayUrl},
        {"a login where no key is", config_with("relay", two), kLoginOnly, "relay", SentCredential::Login, kRelayUrl},
        {"a key before a login", config_with("relay", two), kRelayKeyAndLogin, "relay", SentCredential::ApiKey, kRelayUrl},
        {"auth_mode names the login", config_with("relay", two), kChatgptModeAuth, "relay", SentCredential::Login, kRelayUrl},
        {"env_key wins", config_with("relay", credential_table("relay", kRelayUrl, "env_key = \"RV\"\nrequires_openai_auth = true\n")), kRelayKey,
         "relay", SentCredential::EnvKey, kRelayUrl},
        {"built-in: a key to OpenAI", config_with("relay", two), kRelayKey, "openai", SentCredential::ApiKey, "https://api.openai.com/v1"},
        {"built-in: a login to ChatGPT", config_with("relay", two), kLoginOnly, "openai", SentCredential::Login,
         "https://chatgpt.com/backend-api/codex"},
        {"built-in: openai_base_url takes the login too", config_with("openai", "", "openai_base_url = \"" + kRelayUrl + "\"\n"),
         kLoginOnly, "openai", SentCredential::Login, kRelayUrl},
        {"no auth.json", config_with("relay", two), std::nullopt, "relay", SentCredential::None, kRelayUrl},
    };
    for (const Case& c : cases) {
        // Both texts go in raw, and auth.json may be absent (std::nullopt).
        const ProviderSend send = provider_send_of(codex_credential_sends(c.config, c.auth), c.provider);
        EXPECT_EQ(send.credential, c.credential) << c.label;
        EXPECT_EQ(send.origin, c.origin) << c.label;
    }
}

// start predicts how Codex starts the pair under forced_login_method, apart from what each
// provider would be sent.
TEST(CodexCredentialSends, ForcedLoginMethodAsCodexStarts) {
    const std::string chatgpt = config_with("relay", credential_table("relay", kRelayUrl), "forced_login_method = \"chatgpt\"\n");
    const std::string api = config_with("relay", credential_table("relay", kRelayUrl), "forced_login_method = \"api\"\n");
    // Under "chatgpt", an auth.json holding only a key logs out, while one holding a login runs.
    EXPECT_EQ(codex_credential_sends(chatgpt, kRelayKey).start, CodexStart::LogsOut);
    EXPECT_EQ(codex_credential_sends(chatgpt, kLoginOnly).start, CodexStart::Runs);
    // Under "api", a login logs out, and so does a key beside a login when auth_mode names
    // chatgpt.
    EXPECT_EQ(codex_credential_sends(api, kLoginOnly).start, CodexStart::LogsOut);
    EXPECT_EQ(codex_credential_sends(api, kChatgptModeAuth).start, CodexStart::LogsOut);
    // An auth_mode of "apikey" with a null key is not logged out; it is refused for having no API
    // key.
    EXPECT_EQ(codex_credential_sends(api, R"({"auth_mode": "apikey", "OPENAI_API_KEY": null})").start,
              CodexStart::RefusesNoApiKey);
    // With no auth.json at all, Codex runs even under a forced method.
    EXPECT_EQ(codex_credential_sends(api, std::nullopt).start, CodexStart::Runs);
    // A user table whose id is "openai" makes the config itself refused, whatever auth.json holds.
    EXPECT_EQ(codex_credential_sends(config_with("openai", credential_table("openai", kRelayUrl)), kRelayKey).start, CodexStart::RefusesConfig);
}

// What a writer is about to leave, kept to the rule: the key written for the relay, or the login.
TEST(KeepCredentialsHome, EachCredentialOnlyToItsHost) {
    // key_home is the origin the key was written for. withheld lists the tables whose
    // requires_openai_auth is turned off. key_taken_out says whether the key left auth.json.
    struct Case {
        const char* label;
        PairTexts target;
        std::optional<std::string> key_home;
        std::vector<std::string> withheld;
        bool key_taken_out;
    };
    const std::string both = credential_table("relay", kRelayUrl) + credential_table("other", kOtherUrl);
    // Compare the first two cases. When "other" is inactive it is withheld and the key stays for
    // relay. When "other" is the active table, the key is taken out instead, and "other" is no
    // longer withheld because with no key it receives nothing.
    const Case cases[] = {
        {"a table left behind takes no key of another host", {config_with("relay", both), kRelayKey}, kRelayUrl, {"other"}, false},
        {"the active table at another host: the key goes", {config_with("other", both), kRelayKey}, kRelayUrl, {}, true},
        {"after the key went, a login would go to both tables", {config_with("other", both), kRelayKeyAndLogin}, kRelayUrl,
         {"relay", "other"}, true},
        {"a login is for OpenAI only", {config_with("relay", both), kLoginOnly}, std::nullopt, {"relay", "other"}, false},
        {"auth_mode chatgpt beside a key of another host", {config_with("other", credential_table("other", kOtherUrl)), kChatgptModeAuth}, kRelayUrl,
         {"other"}, false},
        {"an env_key table sends its own variable", {config_with("relay", credential_table("relay", kRelayUrl, "env_key = \"RV\"\n")), kLoginOnly},
         std::nullopt, {}, false},
        {"a table at the key's origin keeps asking", {config_with("relay", credential_table("relay", kRelayUrl)), kRelayKey}, kRelayUrl, {}, false},
    };
    for (const Case& c : cases) {
        // The target is also passed as the pair before the write, so the write brings about no new
        // state and no refusal is expected.
        const SafePair safe = keep_credentials_home(c.target, c.key_home, c.target);
        EXPECT_EQ(safe.tables_withheld, c.withheld) << c.label;
        EXPECT_EQ(safe.key_taken_out, c.key_taken_out) << c.label;
        EXPECT_FALSE(safe.refusal) << c.label << ": " << *safe.refusal;
        // What it leaves sends the key only to its home and no login at all, whichever table Codex starts on.
        for (const ProviderSend& send : codex_credential_sends(safe.pair.config, safe.pair.auth).providers) {
            // Built-in providers are skipped: what they are sent goes to OpenAI, not to a table's
            // host.
            if (send.builtin) continue;
            if (send.credential == SentCredential::ApiKey) {
                EXPECT_EQ(send.origin, c.key_home) << c.label << " " << send.table;
            }
            EXPECT_NE(send.credential, SentCredential::Login) << c.label << " " << send.table;
        }
        // A login is never taken out.
        if (c.target.auth && c.target.auth->find("tokens") != std::string::npos) {
            EXPECT_THAT(safe.pair.auth.value_or(""), HasSubstr("tokens")) << c.label;
        }
    }
}

// The key's home is where Codex sends it as the pair stands, never the active table's address alone.
TEST(AuthKeyHome, IsWhereCodexSendsTheKeyNow) {
    // origin is where the key goes now, or std::nullopt if it goes nowhere; builtin says the
    // built-in provider is the one that sends it.
    struct Case {
        const char* label;
        PairTexts now;
        std::optional<std::string> origin;
        bool builtin;
    };
    // An explicit false line, unlike a missing line; both ask for nothing.
    const std::string no_auth = "requires_openai_auth = false\n";
    // Once the active table asks for nothing, the key's home falls to the built-in provider at
    // OpenAI's origin, or at openai_base_url if that is set. A key that auth_mode overrides, an
    // empty key, no auth.json, or a config.toml that does not parse all give no home.
    const Case cases[] = {
        {"the active table asks for it", {config_with("relay", credential_table("relay", kRelayUrl)), kRelayKey}, kRelayUrl, false},
        {"the active table asks for none: OpenAI's, by the built-in", {config_with("relay", credential_table("relay", kRelayUrl, no_auth)), kRelayKey},
         kOpenAiUrl, true},
        {"a login beside changes nothing", {config_with("relay", credential_table("relay", kRelayUrl, no_auth)), kRelayKeyAndLogin}, kOpenAiUrl, true},
        {"an env_key table sends its own", {config_with("relay", credential_table("relay", kRelayUrl, "env_key = \"RV\"\n")), kRelayKey}, kOpenAiUrl,
         true},
        {"openai_base_url moves the built-in", {config_with("relay", credential_table("relay", kRelayUrl, no_auth), "openai_base_url = \"" + kOtherUrl + "\"\n"), kRelayKey},
         kOtherUrl, true},
        {"the built-in active", {config_with("openai", ""), kRelayKey}, kOpenAiUrl, true},
        {"auth_mode names the login: the key goes nowhere", {config_with("relay", credential_table("relay", kRelayUrl)), kChatgptModeAuth}, std::nullopt, false},
        {"an empty key", {config_with("relay", credential_table("relay", kRelayUrl)), R"({"OPENAI_API_KEY": ""})"}, std::nullopt, false},
        {"no auth.json", {config_with("relay", credential_table("relay", kRelayUrl)), std::nullopt}, std::nullopt, false},
        {"a config.toml Codex refuses", {"model = [", kRelayKey}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // auth_key_home reads the pair only as it stands; it is not told where the key was meant
        // to go.
        const KeyHome home = auth_key_home(c.now);
        EXPECT_EQ(home.origin, c.origin) << c.label;
        EXPECT_EQ(home.builtin, c.builtin) << c.label;
    }
}

// The key belongs to OpenAI's built-in provider: a table at any other origin that asks for it stops
// asking, the active one too, and the key stays for OpenAI.
TEST(KeepCredentialsHome, AKeyOfTheBuiltInStaysAndNoTableTakesIt) {
    // "moved" is at relay.test, not OpenAI's origin, so it must stop asking. "openai_proxy" shares
    // OpenAI's origin, so it may keep asking.
    const std::string same_origin = credential_table("moved", "https://relay.test/other") + credential_table("openai_proxy", kOpenAiUrl);
    for (const std::string& auth : {kRelayKey, kRelayKeyAndLogin}) {
        const PairTexts target{config_with("moved", same_origin), auth};
        // The key's home is OpenAI itself, so withholding the one foreign table is enough, and
        // auth.json, login included, is left byte for byte.
        const SafePair safe = keep_credentials_home(target, kOpenAiUrl, target);
        EXPECT_EQ(safe.tables_withheld, std::vector<std::string>{"moved"}) << auth;
        EXPECT_FALSE(safe.key_taken_out) << auth;
        EXPECT_EQ(safe.pair.auth, auth);
        for (const ProviderSend& send : codex_credential_sends(safe.pair.config, safe.pair.auth).providers) {
            if (send.credential == SentCredential::ApiKey) {
                EXPECT_EQ(send.origin, kOpenAiUrl) << send.table;
            }
        }
    }
    // The built-in itself moved elsewhere by openai_base_url: nothing keeps the key for OpenAI, it goes.
    const PairTexts moved{config_with("openai", "", "openai_base_url = \"" + kRelayUrl + "\"\n"), kRelayKey};
    // With the built-in's base URL moved to the relay, no provider sends the key to OpenAI, so it
    // is removed rather than kept.
    EXPECT_TRUE(keep_credentials_home(moved, kOpenAiUrl, moved).key_taken_out);
}

// Many tables to withhold are all withheld in one edit, each keeping its own bytes but the flag.
TEST(KeepCredentialsHome, WithholdsEveryTableAtOnce) {
    // Of the 50 tables, the 17 whose index is a multiple of 3 (0, 3, …, 48) already say false; the
    // other 33 ask. The odd spacing and trailing comment must survive when only true becomes
    // false.
    std::string tables, expected;
    for (int i = 0; i < 50; ++i) {
        const std::string id = "t" + std::to_string(i);
        const std::string extra = i % 3 == 0 ? "requires_openai_auth = false\n" : "requires_openai_auth   = true # kept\n";
        tables += credential_table(id, "https://h" + std::to_string(i) + ".test/v1", extra);
        expected += credential_table(id, "https://h" + std::to_string(i) + ".test/v1",
                                     i % 3 == 0 ? extra : "requires_openai_auth   = false # kept\n");
    }
    // With a login only and no key home, every table that asks would receive the login, so all 33
    // are withheld.
    const PairTexts target{config_with("t1", tables), kLoginOnly};
    const SafePair safe = keep_credentials_home(target, std::nullopt, target);
    EXPECT_EQ(safe.pair.config, config_with("t1", expected));
    EXPECT_EQ(safe.tables_withheld.size(), 33u);
}

// A keyless switch to the key's own host, auth_mode naming the login: Codex would send the login there.
TEST(KeepCredentialsHome, AuthModeComesToNameTheKeyOfTheActiveHost) {
    // auth_mode "chatgpt" makes Codex send the login to relay even though the key is beside it.
    const PairTexts target{config_with("relay", credential_table("relay", kRelayUrl)), kChatgptModeAuth};
    // Given relay as the key's home, the writer changes auth_mode so that it names the key, and no
    // table needs withholding.
    const SafePair safe = keep_credentials_home(target, kRelayUrl, target);
    EXPECT_TRUE(safe.auth_mode_named_key);
    EXPECT_TRUE(safe.tables_withheld.empty());
    const ProviderSend relay = provider_send_of(codex_credential_sends(safe.pair.config, safe.pair.auth), "relay");
    EXPECT_EQ(relay.credential, SentCredential::ApiKey);
    // The login tokens stay in auth.json after auth_mode changes.
    EXPECT_THAT(*safe.pair.auth, HasSubstr("tokens"));

    // Where nothing says the key was written for that host, Codex sends it nowhere today: it stays
    // unused, and the table stops asking for the login instead.
    const SafePair unnamed = keep_credentials_home(target, auth_key_home(target).origin, target);
    EXPECT_FALSE(unnamed.auth_mode_named_key);
    // Without a home for the key, the only way to keep the login away from relay is to withhold
    // relay.
    EXPECT_EQ(unnamed.tables_withheld, std::vector<std::string>{"relay"});
    EXPECT_EQ(unnamed.pair.auth, target.auth);
}

// The third argument is the pair as it is now. A refusal comes only when the write would lead into
// a state that Codex refuses or answers by logging out.
TEST(KeepCredentialsHome, WhatCodexWouldRefuseOrAnswerByLoggingOutIsRefusedFirst) {
    const std::string forced = config_with("relay", credential_table("relay", kRelayUrl), "forced_login_method = \"chatgpt\"\n");
    const PairTexts before{forced, kLoginOnly};
    // The pair now is a login alone under forced "chatgpt". The target adds a key beside the
    // login, and the refusal names forced_login_method.
    EXPECT_THAT(keep_credentials_home({forced, kRelayKeyAndLogin}, kRelayUrl, before).refusal.value_or(""),
                HasSubstr("forced_login_method = \"chatgpt\""));
    // A home that is in that state already isn't refused for a write that doesn't bring it about.
    EXPECT_FALSE(keep_credentials_home({forced + "# note\n", kRelayKeyAndLogin}, kRelayUrl, {forced, kRelayKeyAndLogin}).refusal);
    // The built-in moved to the relay while a login is present would send the login to the relay,
    // and the refusal names openai_base_url.
    const std::string relay_base = config_with("openai", "", "openai_base_url = \"" + kRelayUrl + "\"\n");
    EXPECT_THAT(keep_credentials_home({relay_base, kLoginOnly}, std::nullopt, {config_with("openai", ""), kLoginOnly}).refusal.value_or(""),
                HasSubstr("openai_base_url"));
}

}  // namespace
}  // namespace hl
