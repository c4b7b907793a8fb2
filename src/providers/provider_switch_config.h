#pragma once
// Writing a provider into Codex's configuration: the provider a switch or preview works from, the
// format-keeping edit of config.toml, and the writer of config.toml and auth.json as one unit.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backups/auth_key_origin.h"
#include "backups/codex_credentials.h"
#include "backups/pair_write_order.h"
#include "providers/provider_record.h"

namespace hl {

namespace fs = std::filesystem;

struct AppPaths;
struct RuntimeSettings;

// The provider a switch or preview is asked for, as sent: a field that was not sent as its type is absent.
struct SwitchRequest {
    std::optional<std::string> id;
    std::optional<std::string> provider_name;
    std::optional<std::string> base_url;
    std::optional<std::string> model;
    std::optional<std::string> api_key;
    std::optional<std::string> wire_api;
    std::optional<std::string> reasoning_effort;
    std::optional<bool> has_api_key;
    std::optional<bool> requires_openai_auth;
    std::optional<std::string> source;  // the list's, for a row of it: where `has_api_key` came from
};

// A preview: the provider asked for and the Codex home to render it in.
struct SwitchPreviewRequest {
    SwitchRequest provider;
    std::optional<std::string> config_dir;
};

// What a switch writes: the provider's table and library row, and auth.json's key (`provider.api_key`,
// empty when it has none of its own).
struct SwitchTarget {
    ProviderRecord provider;
    bool clear_auth = false;  // the form said the provider has no key: the one in auth.json goes too
    bool config_row = false;  // a row of config.toml alone: the table it stands for is its own
};

// The request checked into a target: id (else the name, else "provider"), wire API, base URL, model and
// effort, in that order; a blank name becomes the id. With `want_saved_key`, a missing key is the one
// saved for the id at the same origin; without, the key is empty and the database is not touched.
// Either key is trimmed, and refused with a control character inside (validate_api_key).
SwitchTarget resolve_switch_target(const AppPaths& paths, const SwitchRequest& request, bool want_saved_key);

// What a switch does to auth.json: `text` to write, or `remove` it, or neither (kept as it is).
struct AuthChange {
    std::optional<std::string> text;
    bool remove = false;
};
// A provider with a key of its own gets it written beside what else auth.json holds (a ChatGPT login
// stays for OpenAI). Without one, an API key already in auth.json stays, unless `clearAuth`, when
// Codex sends it to the built-in provider now (which keeps taking it; the credential rule stops the new
// table from asking for it) or when the switch keeps the origin (scheme, host, port) Codex sends it to
// now; otherwise OPENAI_API_KEY is taken out and a ChatGPT login's tokens beside it stay (the file
// goes when nothing else is left), so Codex never sends one provider's key to another's host.
AuthChange auth_change_for_switch(std::string_view current_config, const std::optional<std::string>& current_auth,
                                  const SwitchTarget& target);
// Codex sends auth.json's ChatGPT login to the active provider's base_url whenever its table requires
// OpenAI auth and auth.json holds no API key, whatever the host. So a provider at another host than
// OpenAI's, with no key in `auth_after` (auth.json as the switch leaves it), is `written` with
// requires_openai_auth off: Codex then sends no credential there. True when it was turned off.
bool withhold_login(ProviderRecord& written, const std::optional<std::string>& auth_after);
// The same rule for config.toml replaced by `new_config` (a raw save): the API key stays when it is the
// built-in provider's, or when the new text's active provider has the origin Codex sends it to now.
AuthChange auth_change_for_config_text(std::string_view current_config, const std::optional<std::string>& current_auth,
                                       std::string_view new_config);

// The key under model_providers a switch writes `provider` to: the alias in shared mode, else its id.
std::string switch_table_key(const RuntimeSettings& settings, const ProviderRecord& provider);

// A switch's config.toml and what it did beside writing its provider's four members.
struct RenderedSwitch {
    std::string text;
    std::vector<std::string> carried;   // members of the provider's table written along, by name
    std::vector<std::string> left_out;  // members it could not carry, by name
};
// `current_text` with `provider` made Codex's active provider under `provider_key`; every untouched byte
// stays as it was. A `model_providers` written as one inline table becomes sections first, so its other
// providers stay. The table written carries every member beyond the four of the provider's own table
// (under its id), else of the one it replaces, when that is at the provider's origin; a provider with a
// key of its own leaves out the members that would send another credential. With `keep_as`, the table
// under `provider_key` is first renamed to it, whole. "invalid config.toml: {}" when the current text
// does not parse.
RenderedSwitch render_provider_config(std::string_view current_text, const ProviderRecord& provider,
                                      std::string_view provider_key, const std::optional<std::string>& keep_as);

// The checks write_codex_config_files makes before it touches a file: config.toml must name a model,
// auth.json must be a JSON object ("invalid auth.json: {}", "auth.json must contain a JSON object").
void check_codex_config_texts(std::string_view config_text, const std::optional<std::string>& auth_text);

// The pair write_codex_config_files leaves: `config_text`, and `auth_text`, or no auth.json with
// `clear_auth`, or the one there now.
PairTexts pair_after_write(const PairTexts& now, std::string_view config_text, const std::optional<std::string>& auth_text,
                           bool clear_auth);

// Writes config.toml and, when given, auth.json (or removes auth.json with `clear_auth`) over the pair
// as it was `read`, through write_codex_pair. Checks both texts before touching a file.
void write_codex_config_files(const fs::path& codex_home, const PairTexts& read, std::string_view config_text,
                              const std::optional<std::string>& auth_text, bool clear_auth);
// The same over the pair as it stands now.
void write_codex_config_files(const fs::path& codex_home, std::string_view config_text,
                              const std::optional<std::string>& auth_text, bool clear_auth);

// A change of config.toml alone (an MCP server, the instruction file): the pair as it was read, and
// the pair it leaves, auth.json as it is, both as the one credential rule keeps them.
struct ConfigOnlyChange {
    PairTexts read;
    SafePair safe;
};
ConfigOnlyChange config_only_change(const fs::path& codex_home, const std::string& config_text);

}  // namespace hl
