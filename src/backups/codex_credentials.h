#pragma once
// What Codex sends where, read from config.toml and auth.json by Codex's own rules, and the one rule
// every writer of the pair applies to what it is about to write: a credential goes only to the origin
// it was made for (an API key to the provider it was typed for, a ChatGPT login to OpenAI).
//
// Codex can be started on any provider table of config.toml (`codex -c model_provider=NAME`), not only
// the active one, and on its built-in `openai`, so the rule is judged for each of them.

#include <optional>
#include <string>
#include <vector>

#include "backups/pair_write_order.h"

namespace hl {

// What one request of Codex carries in its Authorization header.
enum class SentCredential {
    None,    // no Authorization at all
    ApiKey,  // auth.json's OPENAI_API_KEY
    Login,   // the ChatGPT login's access token from auth.json
    EnvKey,  // the value of the table's env_key variable, read from Codex's environment
};

// One provider Codex can be started on.
struct ProviderSend {
    std::string table;                  // its key under model_providers, or "openai" for the built-in
    bool builtin = false;               // Codex's own `openai`, which no table of the file names
    bool active = false;                // the one config.toml's model_provider picks
    std::optional<std::string> origin;  // the base URL it sends to; nothing when it can't be told
    SentCredential credential = SentCredential::None;
    std::string env_key;                // the variable, for EnvKey
};

// What Codex does with the pair before it sends anything.
enum class CodexStart {
    Runs,
    LogsOut,          // forced_login_method = "chatgpt" with an API key in use: it deletes auth.json
    RefusesNoApiKey,  // forced_login_method = "api" and no API key
    RefusesConfig,    // config.toml doesn't parse
};

struct CodexSends {
    CodexStart start = CodexStart::Runs;
    std::vector<ProviderSend> providers;  // the file's tables in document order, then the built-in
};

// Codex's reading of the pair; a missing file is nothing.
CodexSends codex_credential_sends(const std::optional<std::string>& config, const std::optional<std::string>& auth);

// Where auth.json's API key belongs as the pair stands: the origin Codex sends it to now. That is the
// active provider's when it asks for OpenAI auth, else the built-in `openai`'s (which takes whatever
// auth.json holds, wherever the active table points); nothing when Codex sends the key nowhere (no
// key, an empty one, auth_mode naming the login, a config.toml it refuses). A write that carries a key
// the user typed has that key's home instead: the origin it was typed for.
struct KeyHome {
    std::optional<std::string> origin;
    bool builtin = false;  // the built-in's origin, which takes the key whichever table is active
};
KeyHome auth_key_home(const PairTexts& now);

// Whether no provider Codex may be started on by this pair sends auth.json's API key elsewhere than
// `key_home` or the ChatGPT login elsewhere than OpenAI. The active provider is judged as if it asked
// for OpenAI auth (a moment of a write may give it that); the built-in `openai`, when another provider
// is active, is not judged: it takes whatever auth.json holds, which only taking the key out would stop.
bool pair_keeps_credentials_home(const std::optional<std::string>& config, const std::optional<std::string>& auth,
                                 const std::optional<std::string>& key_home);

// The pair a writer is about to leave, made safe: every provider that would send auth.json's API key to
// another origin than `key_home` (the one it was typed for) or the ChatGPT login to a host that isn't
// OpenAI's is stopped from doing so — the active provider by taking the key out of auth.json (the
// login beside it stays) unless the built-in `openai` still sends the key to `key_home`, any table by
// writing requires_openai_auth = false into it — or the write is refused where Codex itself would
// refuse the result or delete the login. What was done is said.
struct SafePair {
    PairTexts pair;
    std::vector<std::string> tables_withheld;  // tables now written requires_openai_auth = false
    bool key_taken_out = false;
    bool auth_mode_named_key = false;  // auth_mode "chatgpt" became "apikey" beside the key of the active host
    std::optional<std::string> refusal;       // the write must not happen: why, naming the setting
    std::optional<std::string> login_in_use;  // a login and an OpenAI key are both there: which one Codex uses
};
SafePair keep_credentials_home(const PairTexts& target, const std::optional<std::string>& key_home,
                               const PairTexts& now);

// What keep_credentials_home did and found, each said for the user.
std::vector<std::string> credential_notes(const SafePair& safe);

}  // namespace hl
