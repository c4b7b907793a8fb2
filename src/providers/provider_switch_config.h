#pragma once
// Writing a provider into Codex's configuration: the provider a switch or preview works from, the
// format-keeping edit of config.toml, and the writer of config.toml and auth.json as one unit.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace hl {

namespace fs = std::filesystem;

struct AppPaths;

// The ResolvedProvider object: apiKey, baseUrl, clearAuth, id, model, providerName, reasoningEffort,
// requiresOpenaiAuth, wireApi. With `want_saved_key`, a missing input key is filled from the library;
// without, apiKey is empty and the database is not touched.
Json resolve_provider_for_switch(const AppPaths& paths, const Json& input, bool want_saved_key);

// Where Codex sends auth.json's API key under this config.toml: the base_url of the active provider
// table, or the built-in OpenAI endpoint when the table is the built-in "openai". Nothing when unknown.
inline constexpr std::string_view kCodexBuiltinOpenAiUrl = "https://api.openai.com/v1";
std::optional<std::string> api_key_origin(std::string_view config_text);

// What a switch does to auth.json: `text` to write, or `remove` it, or neither (kept as it is).
struct AuthChange {
    std::optional<std::string> text;
    bool remove = false;
};
// A provider with a key of its own gets it written. Without one, an API key already in auth.json stays
// only when the switch keeps the origin (scheme, host, port) that key was used with and `clearAuth` is
// off; otherwise OPENAI_API_KEY is taken out and a ChatGPT login's tokens beside it stay (the file
// goes when nothing else is left), so Codex never sends one provider's key to another's host.
AuthChange auth_change_for_switch(std::string_view current_config, const std::optional<std::string>& current_auth,
                                  const Json& provider);

// `current_text` with `provider` made Codex's active provider; every untouched byte stays as it was.
// "invalid config.toml: {}" when the current text does not parse.
std::string render_provider_config(const AppPaths& paths, std::string_view current_text, const Json& provider,
                                   const fs::path& codex_home);

// The checks write_codex_config_files makes before it touches a file: config.toml must name a model,
// auth.json must be a JSON object ("invalid auth.json: {}", "auth.json must contain a JSON object").
void check_codex_config_texts(std::string_view config_text, const std::optional<std::string>& auth_text);

// Writes config.toml and, when given, auth.json (or removes auth.json with `clear_auth`), putting both
// back when any step fails. Checks both texts before touching a file.
void write_codex_config_files(const fs::path& codex_home, std::string_view config_text,
                              const std::optional<std::string>& auth_text, bool clear_auth);



}  // namespace hl
