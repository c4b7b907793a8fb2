#pragma once
// The origins a key is judged by: the active provider's address, OpenAI's hosts, and auth.json's
// credentials. Where Codex sends auth.json's key as a pair stands is auth_key_home's answer
// (codex_credentials.h): the active table's address alone doesn't tell.

#include <optional>
#include <string>
#include <string_view>

namespace hl {

inline constexpr std::string_view kCodexBuiltinOpenAiUrl = "https://api.openai.com/v1";

// The address of the provider this config.toml makes active, which a key typed with it is for: the
// base_url of the active table, or the built-in OpenAI endpoint (or openai_base_url) when that is the
// built-in "openai". Nothing when unknown.
std::optional<std::string> api_key_origin(std::string_view config_text);

// Same scheme, host and port.
bool same_origin(std::string_view a, std::string_view b);

// OpenAI's own hosts, the only ones a ChatGPT login is for: https at openai.com or chatgpt.com, or at a
// host under either.
bool is_openai_origin(std::string_view url);

// What auth.json gives Codex to send: an API key (a non-empty OPENAI_API_KEY), or a ChatGPT login
// (`tokens`), which Codex sends only where no key is.
struct AuthCredentials {
    bool api_key = false;
    bool login = false;
};
AuthCredentials auth_credentials(std::string_view auth_text);

// auth.json with `key` as its OPENAI_API_KEY and all else it held kept (a ChatGPT login stays for
// OpenAI); an `auth_mode` that names another credential becomes "apikey", as Codex sends what it
// names. Only the key when the text is not a JSON object.
std::string auth_with_api_key(const std::optional<std::string>& auth_text, std::string_view key);

// auth.json with its OPENAI_API_KEY taken out: `had_key` when it held a non-empty one, then the text
// left (a ChatGPT login beside it stays, and an `auth_mode` of "apikey" goes, so Codex uses the login
// again) or nothing when the file would be empty.
struct AuthWithoutKey {
    bool had_key = false;
    bool parsed = false;  // a JSON object
    std::optional<std::string> text;
};
AuthWithoutKey auth_without_api_key(std::string_view auth_text);

// The non-empty OPENAI_API_KEY of an auth.json text, or nothing.
std::optional<std::string> api_key_in_auth(std::string_view auth_text);

}  // namespace hl
