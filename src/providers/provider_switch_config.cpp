#include "providers/provider_switch_config.h"

#include <fmt/core.h>

#include <algorithm>
#include <span>
#include <system_error>
#include <vector>

#include "storage/app_paths.h"
#include "providers/provider_connection.h"
#include "providers/provider_store.h"
#include "runtime_settings/runtime_settings.h"
#include "util/app_error.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "util/json_text.h"
#include "providers/config_toml.h"
#include "util/validation.h"
#include "providers/provider_validation.h"
#include "util/text.h"

namespace hl {
SwitchTarget resolve_switch_target(const AppPaths& paths, const SwitchRequest& request, bool want_saved_key) {
    SwitchTarget target;
    ProviderRecord& provider = target.provider;
    provider.id = validate_provider_id(request.id.value_or(request.provider_name.value_or("provider")));
    provider.wire_api = require_wire_api(request.wire_api.value_or(kDefaultWireApi));
    provider.base_url = validate_provider_base_url(request.base_url.value_or(""));
    const std::string own = validate_api_key(request.api_key.value_or(""));
    const bool own_key = !own.empty();
    // A key saved before keys were trimmed at the door is written as a relay takes it too.
    if (want_saved_key)
        provider.api_key = own_key ? own : validate_api_key(saved_key_for_origin(paths, provider.id, provider.base_url));
    provider.has_api_key = !provider.api_key.empty();
    provider.model = validate_model_name(request.model.value_or(kDefaultModel));
    provider.reasoning_effort = validate_reasoning_effort(request.reasoning_effort.value_or(kDefaultReasoningEffort));
    const std::string name = request.provider_name.value_or("Provider");
    provider.provider_name = is_blank(name) ? provider.id : name;
    provider.requires_openai_auth = request.requires_openai_auth.value_or(true);
    refuse_oversized_provider({provider.id, provider.provider_name, provider.base_url, provider.model, provider.api_key,
                               provider.reasoning_effort});
    target.clear_auth = request.has_api_key == false && !own_key;
    target.config_row = request.source == "config";
    return target;
}

std::string switch_table_key(const RuntimeSettings& settings, const ProviderRecord& provider) {
    return settings.shared_conversations() ? settings.conversation_provider_alias : provider.id;
}

namespace {

// The members a switch writes itself; every other member of a provider's table decides what Codex
// sends or how (env_key, headers, query parameters, retries) and goes along.
constexpr std::string_view kWrittenMembers[] = {"name", "base_url", "wire_api", "requires_openai_auth"};
// Members that have Codex send a credential of the table's own in place of auth.json's key.
constexpr std::string_view kCredentialMembers[] = {"env_key", "env_key_instructions", "experimental_bearer_token"};

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The table whose members a switch carries: the provider's own (under its id), else the one it writes
// over; only one at the provider's origin, so what was meant for one host never reaches another.
toml::Item carry_source(const toml::Item& providers, const ProviderRecord& provider, std::string_view key) {
    for (const std::string_view candidate : {std::string_view(provider.id), key}) {
        const toml::Item table = providers.get(candidate);
        if (table.kind() != toml::Kind::Table && table.kind() != toml::Kind::InlineTable) continue;
        const std::optional<std::string> url = table.string_member("base_url");
        if (url && same_origin(*url, provider.base_url)) return table;
    }
    return {};
}

// Whether `table`, under the key the switch writes, holds what the switch would write there: each of
// the four members as written (wire_api and requires_openai_auth may be absent where their default is it).
bool holds_written_values(const toml::Item& table, const ProviderRecord& provider) {
    if (table.kind() != toml::Kind::Table) return false;
    const toml::Item flag = table.get("requires_openai_auth");
    const std::optional<std::string> wire_api = table.string_member("wire_api");
    return table.string_member("name") == provider.provider_name && table.string_member("base_url") == provider.base_url &&
           (wire_api ? parse_wire_api(*wire_api) == provider.wire_api : provider.wire_api == parse_wire_api(kDefaultWireApi)) &&
           (flag ? flag.boolean() == provider.requires_openai_auth : !provider.requires_openai_auth);
}

}  // namespace

RenderedSwitch render_provider_config(std::string_view current_text, const ProviderRecord& provider,
                                      std::string_view provider_key, const std::optional<std::string>& keep_as) {
    toml::Document document = parse_toml_document(current_text);

    document.set_root_string("model", provider.model);
    document.set_root_string("model_reasoning_effort", provider.reasoning_effort);
    document.set_root_string("model_provider", provider_key);

    // Providers written as one inline table keep every entry: they become sections before the edit.
    document.expand_inline_table("model_providers");
    toml::Item providers = document.get("model_providers");
    if (!providers || !providers.is_table()) document.make_root_table("model_providers", false);
    if (keep_as) {
        try {
            document.rename_entry("model_providers", provider_key, *keep_as);
        } catch (const AppError& error) {
            throw AppError::message(fmt::format(
                "config.toml's table [model_providers.{}] is no saved provider's, and it can't be kept under another "
                "name ({}): the switch would replace it. Rename or remove it in config.toml first.",
                provider_key, error.text()));
        }
    }

    std::vector<toml::NewEntry> entries = {
        toml::NewEntry{"name", provider.provider_name},
        toml::NewEntry{"base_url", provider.base_url},
        toml::NewEntry{"wire_api", std::string(wire_api_text(provider.wire_api))},
        toml::NewEntry{"requires_openai_auth", provider.requires_openai_auth},
    };
    RenderedSwitch rendered;
    std::string carried_lines;
    for (const toml::Item member : carry_source(document.get("model_providers"), provider, provider_key).children()) {
        const std::string name(member.key());
        if (is_one_of(name, kWrittenMembers)) continue;
        if (!provider.api_key.empty() && is_one_of(name, kCredentialMembers)) {
            rendered.left_out.push_back(name);
            continue;
        }
        carried_lines += std::string(member.key_text()) + " = " + toml::inline_value_text(member) + "\n";
        rendered.carried.push_back(name);
    }
    // The table the user picked holds all of it already: it stays byte for byte, comments included.
    const toml::Item own = document.get("model_providers").get(provider_key);
    if (rendered.left_out.empty() && provider_key == provider.id && holds_written_values(own, provider)) {
        rendered.text = document.text();
        return rendered;
    }
    if (carried_lines.empty()) {
        document.set_table("model_providers", provider_key, entries);
    } else {
        toml::Document table;
        table.set_table("model_providers", provider_key, entries);
        const toml::Document written = parse_toml_document(table.text() + carried_lines);
        document.insert_table("model_providers", provider_key, written.get("model_providers").get(provider_key));
    }
    rendered.text = document.text();
    return rendered;
}

namespace {

// auth.json's API key kept only when `keep` says so for the origin Codex sends it to now (nothing when
// it sends it nowhere), or when that is the built-in provider's, which keeps taking it whichever table
// is active (the credential rule stops a table from sending it elsewhere); a ChatGPT login beside it
// always stays.
template <class Keep>
AuthChange auth_change_keeping_if(std::string_view current_config, const std::optional<std::string>& current_auth,
                                  bool clear_key, Keep&& keep) {
    if (!current_auth) return {};
    const AuthWithoutKey without_key = auth_without_api_key(*current_auth);
    // Nothing to keep apart in a file Codex can't read either.
    if (!without_key.parsed) return {std::nullopt, clear_key};
    if (!without_key.had_key) return {};
    // A key Codex sends nowhere now (auth_mode naming the login beside it) stays the user's: the write
    // changes nothing of auth.json, and the one rule takes it out only where the result would send it.
    const KeyHome home = auth_key_home({std::string(current_config), current_auth});
    if (!clear_key && (!home.origin || home.builtin || keep(*home.origin))) return {};
    // A ChatGPT login beside the key is not the key: only OPENAI_API_KEY goes.
    if (!without_key.text) return {std::nullopt, true};
    return {without_key.text, false};
}

}  // namespace

AuthChange auth_change_for_switch(std::string_view current_config, const std::optional<std::string>& current_auth,
                                  const SwitchTarget& target) {
    if (!target.provider.api_key.empty()) return {auth_with_api_key(current_auth, target.provider.api_key), false};
    return auth_change_keeping_if(current_config, current_auth, target.clear_auth, [&](const std::string& origin) {
        return same_origin(origin, target.provider.base_url);
    });
}

AuthChange auth_change_for_config_text(std::string_view current_config, const std::optional<std::string>& current_auth,
                                       std::string_view new_config) {
    const std::optional<std::string> next = api_key_origin(new_config);
    return auth_change_keeping_if(current_config, current_auth, false, [&](const std::string& origin) {
        return next && same_origin(origin, *next);
    });
}

bool withhold_login(ProviderRecord& written, const std::optional<std::string>& auth_after) {
    if (!written.requires_openai_auth || is_openai_origin(written.base_url)) return false;
    if (auth_after && auth_credentials(*auth_after).api_key) return false;
    written.requires_openai_auth = false;
    return true;
}

void check_codex_config_texts(std::string_view config_text, const std::optional<std::string>& auth_text) {
    require_config_model(config_text);
    if (auth_text) {
        Json auth;
        try {
            auth = parse_json_text(*auth_text);
        } catch (const AppError& error) {
            throw AppError::message("invalid auth.json: " + error.text());
        }
        if (!auth.is_object()) throw AppError::message("auth.json must contain a JSON object");
    }
}

PairTexts pair_after_write(const PairTexts& now, std::string_view config_text, const std::optional<std::string>& auth_text,
                           bool clear_auth) {
    PairTexts after{std::string(config_text), now.auth};
    if (auth_text || clear_auth) after.auth = auth_text;
    return after;
}

void write_codex_config_files(const fs::path& codex_home, const PairTexts& read, std::string_view config_text,
                              const std::optional<std::string>& auth_text, bool clear_auth) {
    check_codex_config_texts(config_text, auth_text);
    write_codex_pair(codex_home, read, pair_after_write(read, config_text, auth_text, clear_auth));
}

void write_codex_config_files(const fs::path& codex_home, std::string_view config_text,
                              const std::optional<std::string>& auth_text, bool clear_auth) {
    const PairTexts now{keep_file_bytes(codex_home / "config.toml"), keep_file_bytes(codex_home / "auth.json")};
    write_codex_config_files(codex_home, now, config_text, auth_text, clear_auth);
}

ConfigOnlyChange config_only_change(const fs::path& codex_home, const std::string& config_text) {
    ConfigOnlyChange change;
    change.read = {keep_file_bytes(codex_home / "config.toml"), keep_file_bytes(codex_home / "auth.json")};
    const std::optional<std::string> key_home = auth_key_home(change.read).origin;
    change.safe = keep_credentials_home({config_text, change.read.auth}, key_home, change.read);
    if (change.safe.refusal) throw AppError::message(*change.safe.refusal);
    return change;
}

}  // namespace hl
