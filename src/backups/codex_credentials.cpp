#include "backups/codex_credentials.h"

#include <algorithm>

#include <fmt/core.h>

#include "backups/auth_key_origin.h"
#include "toml/document.h"
#include "util/app_error.h"
#include "util/json.h"
#include "util/json_text.h"

namespace hl {
namespace {

// Where the built-in provider sends a ChatGPT login when no openai_base_url redirects it.
constexpr std::string_view kCodexChatgptUrl = "https://chatgpt.com/backend-api/codex";

// The tables Codex keeps for itself: a file that defines one of them is refused whole.
constexpr std::string_view kReservedProviderIds[] = {"openai", "ollama", "lmstudio"};

std::optional<toml::Document> parsed_config(const std::optional<std::string>& config) {
    try {
        return toml::Document::parse(config.value_or(""));
    } catch (const toml::ParseError&) {
        return std::nullopt;
    }
}

// auth.json as Codex resolves it: the mode it is in and the credential a provider that asks for OpenAI
// auth gets. auth_mode decides when present, even where the credential it names is missing; without
// it, an OPENAI_API_KEY that is a string (an empty one too) is key mode, anything else login mode.
enum class AuthMode { NoFile, Key, Login };
struct AuthInUse {
    AuthMode mode = AuthMode::NoFile;
    SentCredential credential = SentCredential::None;
    bool key = false;        // a non-empty OPENAI_API_KEY
    bool login = false;      // the login's tokens
    bool empty_key = false;  // the credential sent is an empty key: nothing secret goes anywhere
};

AuthInUse auth_in_use(const std::optional<std::string>& auth_text) {
    if (!auth_text) return {};
    const AuthCredentials held = auth_credentials(*auth_text);
    AuthInUse in_use{AuthMode::Login, SentCredential::None, held.api_key, held.login, false};
    std::optional<std::string> mode;
    bool key_string = false;
    try {
        const Json auth = parse_json_text(*auth_text);
        if (auth.is_object()) {
            const auto member = auth.find("auth_mode");
            if (member != auth.end() && member->is_string()) mode = member->get<std::string>();
            const auto key = auth.find("OPENAI_API_KEY");
            key_string = key != auth.end() && key->is_string();
        }
    } catch (const AppError&) {
    }
    if (mode == "apikey" || (!mode && key_string)) in_use.mode = AuthMode::Key;
    if (in_use.mode == AuthMode::Key && key_string) {
        in_use.credential = SentCredential::ApiKey;
        in_use.empty_key = !held.api_key;
    } else if (in_use.mode == AuthMode::Login && held.login) {
        in_use.credential = SentCredential::Login;
    }
    return in_use;
}

bool reserved_id(std::string_view id) {
    for (const std::string_view reserved : kReservedProviderIds)
        if (id == reserved) return true;
    return false;
}

ProviderSend table_send(const toml::Item& table, const AuthInUse& auth) {
    ProviderSend send;
    send.table = std::string(table.key());
    send.origin = table.string_member("base_url");
    if (const std::optional<std::string> variable = table.string_member("env_key")) {
        send.credential = SentCredential::EnvKey;
        send.env_key = *variable;
    } else if (table.get("requires_openai_auth").boolean().value_or(false)) {
        send.credential = auth.credential;
    }
    return send;
}

ProviderSend builtin_send(const toml::Item& root, const AuthInUse& auth) {
    ProviderSend send;
    send.table = "openai";
    send.builtin = true;
    send.credential = auth.credential;
    if (const std::optional<std::string> relay = root.string_member("openai_base_url"))
        send.origin = relay;
    else if (auth.credential == SentCredential::Login)
        send.origin = std::string(kCodexChatgptUrl);
    else
        send.origin = std::string(kCodexBuiltinOpenAiUrl);
    return send;
}

// Whether `send` carries a credential of auth.json to an origin it wasn't made for: the API key away
// from `key_home`, the login away from OpenAI. A place that can't be told is another one.
bool sends_astray(const ProviderSend& send, const std::optional<std::string>& key_home, const AuthInUse& auth) {
    if (send.credential == SentCredential::ApiKey)
        return !auth.empty_key && (!send.origin || !key_home || !same_origin(*send.origin, *key_home));
    if (send.credential == SentCredential::Login) return !send.origin || !is_openai_origin(*send.origin);
    return false;
}

// The active provider judged as if it asked for OpenAI auth, which a moment of a write, or the user's
// next edit, may give it; one that names env_key sends that variable first.
ProviderSend as_if_asking(ProviderSend send, const AuthInUse& auth) {
    if (send.credential == SentCredential::None) send.credential = auth.credential;
    return send;
}

std::string start_refusal(CodexStart start, const std::optional<std::string>& forced) {
    if (start == CodexStart::RefusesNoApiKey)
        return "config.toml says forced_login_method = \"api\", and auth.json would name an API key it doesn't hold: "
               "Codex would refuse to start. Save the provider's key, or remove forced_login_method from config.toml";
    if (forced == "api")
        return "config.toml says forced_login_method = \"api\", and auth.json would give Codex a ChatGPT login: Codex "
               "would log out and delete auth.json, the login included. Save the provider's key, or remove "
               "forced_login_method from config.toml";
    return "config.toml says forced_login_method = \"chatgpt\", and auth.json would give Codex an API key: Codex "
           "would log out and delete auth.json, the ChatGPT login included. Remove forced_login_method from "
           "config.toml, or switch to a provider without a key of its own";
}

}  // namespace

CodexSends codex_credential_sends(const std::optional<std::string>& config, const std::optional<std::string>& auth) {
    CodexSends sends;
    const std::optional<toml::Document> document = parsed_config(config);
    if (!document) {
        sends.start = CodexStart::RefusesConfig;
        return sends;
    }
    const toml::Item root = document->root();
    const AuthInUse in_use = auth_in_use(auth);
    const std::string active = root.string_member("model_provider").value_or("openai");
    const toml::Item tables = root.get("model_providers");
    if (tables.kind() == toml::Kind::Table || tables.kind() == toml::Kind::InlineTable) {
        for (const toml::Item table : tables.children()) {
            if (table.kind() != toml::Kind::Table && table.kind() != toml::Kind::InlineTable) continue;
            if (reserved_id(table.key())) {
                sends.start = CodexStart::RefusesConfig;
                sends.providers.clear();
                return sends;
            }
            ProviderSend send = table_send(table, in_use);
            send.active = send.table == active;
            sends.providers.push_back(std::move(send));
        }
    }
    ProviderSend builtin = builtin_send(root, in_use);
    builtin.active = active == "openai";
    sends.providers.push_back(std::move(builtin));

    const std::optional<std::string> forced = root.string_member("forced_login_method");
    // Judged on auth.json alone, before any request, whichever provider is active.
    if (forced == "chatgpt" && in_use.mode == AuthMode::Key) sends.start = CodexStart::LogsOut;
    if (forced == "api" && in_use.mode == AuthMode::Login) sends.start = CodexStart::LogsOut;
    if (forced == "api" && in_use.mode == AuthMode::Key && in_use.credential == SentCredential::None)
        sends.start = CodexStart::RefusesNoApiKey;
    return sends;
}

namespace {

// Whether the built-in `openai` of `pair` sends auth.json's key to `key_home`: where it does, the key
// stays for it whatever table is active, and a table that would send it elsewhere stops asking instead.
bool builtin_keeps_key_home(const PairTexts& pair, const std::optional<std::string>& key_home) {
    if (!key_home) return false;
    const CodexSends sends = codex_credential_sends(pair.config, pair.auth);
    if (sends.start == CodexStart::RefusesConfig) return false;
    const ProviderSend& builtin = sends.providers.back();
    return builtin.credential == SentCredential::ApiKey && builtin.origin && same_origin(*builtin.origin, *key_home);
}

}  // namespace

KeyHome auth_key_home(const PairTexts& now) {
    const AuthInUse in_use = auth_in_use(now.auth);
    if (in_use.credential != SentCredential::ApiKey || in_use.empty_key) return {};
    const CodexSends sends = codex_credential_sends(now.config, now.auth);
    if (sends.start == CodexStart::RefusesConfig) return {};
    const auto active = std::find_if(sends.providers.begin(), sends.providers.end(), [](const ProviderSend& send) { return send.active; });
    if (active != sends.providers.end() && active->credential == SentCredential::ApiKey) return {active->origin, active->builtin};
    // The active table asks for no OpenAI auth (or names its own env_key): the key is the built-in's.
    return {sends.providers.back().origin, true};
}

bool pair_keeps_credentials_home(const std::optional<std::string>& config, const std::optional<std::string>& auth,
                                 const std::optional<std::string>& key_home) {
    if (!auth) return true;
    const AuthInUse in_use = auth_in_use(auth);
    for (ProviderSend send : codex_credential_sends(config, auth).providers) {
        if (send.builtin && !send.active) continue;
        if (send.active) send = as_if_asking(std::move(send), in_use);
        if (sends_astray(send, key_home, in_use)) return false;
    }
    return true;
}

SafePair keep_credentials_home(const PairTexts& target, const std::optional<std::string>& key_home, const PairTexts& now) {
    SafePair safe{target};
    std::optional<toml::Document> document = parsed_config(target.config);
    // Codex reads neither file it can't parse; the writers' own checks speak of them.
    if (!document) return safe;

    // The active provider would send the key elsewhere: the key goes, a login beside it stays. It is
    // judged as if it asked for OpenAI auth: a key of another host is of no use to it either way.
    const auto active_send = [&]() -> ProviderSend {
        for (ProviderSend& send : codex_credential_sends(safe.pair.config, safe.pair.auth).providers)
            if (send.active) return as_if_asking(std::move(send), auth_in_use(safe.pair.auth));
        return {};
    };
    if (safe.pair.auth) {
        const ProviderSend active = active_send();
        if (active.credential == SentCredential::ApiKey && sends_astray(active, key_home, auth_in_use(safe.pair.auth)) &&
            !(!active.builtin && builtin_keeps_key_home(safe.pair, key_home))) {
            safe.pair.auth = auth_without_api_key(*safe.pair.auth).text;
            safe.key_taken_out = true;
        }
        // An auth_mode of "chatgpt" beside a key written for the active provider's own host would send the
        // login there instead: auth_mode is made to name the key, which is what the provider is for.
        const AuthInUse in_use = auth_in_use(safe.pair.auth);
        const ProviderSend now_active = active_send();
        if (in_use.key && in_use.credential == SentCredential::Login && !now_active.builtin && key_home &&
            now_active.origin && same_origin(*now_active.origin, *key_home)) {
            safe.pair.auth = auth_with_api_key(safe.pair.auth, *api_key_in_auth(*safe.pair.auth));
            safe.auth_mode_named_key = true;
        }
    }

    // Every table left asking for OpenAI auth where auth.json's credential isn't meant for its host
    // stops asking: Codex then sends no credential there, whichever table it is started on. All of
    // them in one edit: a file of thousands of tables is parsed once.
    const AuthInUse in_use = auth_in_use(safe.pair.auth);
    std::vector<toml::ValueReplacement> withheld;
    const toml::Item tables = document->get("model_providers");
    if (tables.kind() == toml::Kind::Table || tables.kind() == toml::Kind::InlineTable) {
        for (const toml::Item table : tables.children()) {
            if (table.kind() != toml::Kind::Table && table.kind() != toml::Kind::InlineTable) continue;
            const toml::Item flag = table.get("requires_openai_auth");
            if (flag.boolean() != true) continue;
            if (!sends_astray(table_send(table, in_use), key_home, in_use)) continue;
            withheld.push_back({flag, false});
            safe.tables_withheld.emplace_back(table.key());
        }
    }
    if (!withheld.empty()) {
        document->replace_values(withheld);
        safe.pair.config = document->text();
    }

    const CodexSends after = codex_credential_sends(safe.pair.config, safe.pair.auth);
    const CodexSends before = codex_credential_sends(now.config, now.auth);
    // What Codex would refuse, or answer by deleting the login, is refused here first, unless the files
    // are in that state already and this write doesn't bring it about.
    if ((after.start == CodexStart::LogsOut || after.start == CodexStart::RefusesNoApiKey) && after.start != before.start)
        safe.refusal = start_refusal(after.start, parsed_config(safe.pair.config)->root().string_member("forced_login_method"));
    // Codex's built-in provider can't be told to ask for no login: where openai_base_url sends it to another
    // host, the login would go there.
    for (const ProviderSend& send : after.providers) {
        if (!send.builtin || !send.active || send.credential != SentCredential::Login || !sends_astray(send, key_home, in_use)) continue;
        bool already = false;
        for (const ProviderSend& earlier : before.providers)
            already = already || (earlier.builtin && earlier.active && earlier.credential == SentCredential::Login &&
                                  earlier.origin == send.origin);
        if (!already && !safe.refusal)
            safe.refusal = fmt::format("config.toml's openai_base_url sends Codex's built-in provider to {}: Codex would "
                                       "send your ChatGPT login there. Switch to a provider of its own for that address "
                                       "instead, or remove openai_base_url",
                                       send.origin.value_or("another host"));
    }

    if (in_use.key && in_use.login) {
        const ProviderSend active = active_send();
        if (active.origin && is_openai_origin(*active.origin) && active.credential != SentCredential::None)
            safe.login_in_use = active.credential == SentCredential::Login
                                    ? "auth.json holds a ChatGPT login and an API key; its auth_mode says \"chatgpt\", so "
                                      "Codex sends the ChatGPT login to OpenAI"
                                    : "auth.json holds a ChatGPT login and an API key; Codex sends the API key to OpenAI, "
                                      "not the login (auth_mode \"chatgpt\" in auth.json, or taking the key out, would "
                                      "have it use the login)";
    }
    return safe;
}

std::vector<std::string> credential_notes(const SafePair& safe) {
    std::vector<std::string> notes;
    if (safe.auth_mode_named_key)
        notes.push_back("auth.json's auth_mode said \"chatgpt\" beside the API key written for this provider: it now says "
                        "\"apikey\", so Codex sends the key to its own host, not the ChatGPT login (which stays)");
    if (safe.key_taken_out)
        notes.push_back("the API key in auth.json was written for another host than the one config.toml now sends to: "
                        "it was taken out (a ChatGPT login beside it stays)");
    for (const std::string& table : safe.tables_withheld)
        notes.push_back(fmt::format("[model_providers.{}] now says requires_openai_auth = false: started on it, Codex "
                                    "would have sent auth.json's credential to a host it wasn't made for",
                                    table));
    if (safe.login_in_use) notes.push_back(*safe.login_in_use);
    return notes;
}

}  // namespace hl
