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
