#pragma once
// Where auth.json's API key goes: Codex sends it to the base URL of the provider config.toml makes
// active. A switch and the settle of an interrupted one share this rule, so no key reaches another host.

#include <optional>
#include <string>
#include <string_view>

namespace hl {

inline constexpr std::string_view kCodexBuiltinOpenAiUrl = "https://api.openai.com/v1";

// Where Codex sends auth.json's API key under this config.toml: the base_url of the active provider
// table, or the built-in OpenAI endpoint when the table is the built-in "openai". Nothing when unknown.
std::optional<std::string> api_key_origin(std::string_view config_text);

// Same scheme, host and port.
bool same_origin(std::string_view a, std::string_view b);

// auth.json with its OPENAI_API_KEY taken out: `had_key` when it held a non-empty one, then the text
// left (a ChatGPT login beside it stays) or nothing when the file would be empty.
struct AuthWithoutKey {
    bool had_key = false;
    bool parsed = false;  // a JSON object
    std::optional<std::string> text;
};
AuthWithoutKey auth_without_api_key(std::string_view auth_text);

// The non-empty OPENAI_API_KEY of an auth.json text, or nothing.
std::optional<std::string> api_key_in_auth(std::string_view auth_text);

}  // namespace hl
