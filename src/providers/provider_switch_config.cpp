#include "providers/provider_switch_config.h"

#include <array>
#include <system_error>

#include "storage/app_paths.h"
#include "providers/provider_connection.h"
#include "providers/provider_store.h"
#include "runtime_settings/runtime_settings.h"
#include "util/app_error.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/kept_file.h"
#include "util/json_text.h"
#include "providers/config_toml.h"
#include "util/validation.h"
#include "providers/provider_validation.h"
#include "util/text.h"

namespace hl {
namespace {

// Puts the pair back from `reached` in the order of its writes, stopping at the first failure so that it
// rests at a moment that order allows. That failure is dropped here: the failure being rolled back is
// the one to report, and the change's record settles the rest at the next start.
void roll_back_pair(const fs::path& codex_home, const PairTexts& reached, const KeptFile& old_config, const KeptFile& old_auth) {
    try {
        for (const PairWrite& write : key_safe_pair_writes(reached, {old_config.bytes, old_auth.bytes})) {
            const bool config = write.name == "config.toml";
            const KeptFile& kept = config ? old_config : old_auth;
            if (write.bytes == kept.bytes)
                put_back_file(codex_home / write.name, kept, config ? FilePermissions::KeepExisting : FilePermissions::OwnerOnly);
            else
                apply_pair_write(codex_home, write);
        }
    } catch (const AppError&) {
    }
}

}  // namespace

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
    return target;
}

std::string render_provider_config(const AppPaths& paths, std::string_view current_text, const ProviderRecord& provider,
                                   const fs::path& codex_home) {
    toml::Document document = parse_toml_document(current_text);
    const RuntimeSettings settings = load_runtime_settings(paths, codex_home);

    const std::string& provider_key =
        settings.shared_conversations() ? settings.conversation_provider_alias : provider.id;

    document.set_root_string("model", provider.model);
    document.set_root_string("model_reasoning_effort", provider.reasoning_effort);
    document.set_root_string("model_provider", provider_key);

    // Providers written as one inline table keep every entry: they become sections before the edit.
    document.expand_inline_table("model_providers");
    toml::Item providers = document.get("model_providers");
    if (!providers || !providers.is_table()) document.make_root_table("model_providers", false);
    const std::array<toml::NewEntry, 4> entries = {
        toml::NewEntry{"name", provider.provider_name},
        toml::NewEntry{"base_url", provider.base_url},
        toml::NewEntry{"wire_api", std::string(wire_api_text(provider.wire_api))},
        toml::NewEntry{"requires_openai_auth", provider.requires_openai_auth},
    };
    document.set_table("model_providers", provider_key, entries);
    return document.text();
}

namespace {

// auth.json's API key kept only when `keep` says so for the origin it was written for (nothing when
// that is unknown); a ChatGPT login beside it always stays.
template <class Keep>
AuthChange auth_change_keeping_if(std::string_view current_config, const std::optional<std::string>& current_auth,
                                  bool clear_key, Keep&& keep) {
    if (!current_auth) return {};
    const AuthWithoutKey without_key = auth_without_api_key(*current_auth);
    // Nothing to keep apart in a file Codex can't read either.
    if (!without_key.parsed) return {std::nullopt, clear_key};
    if (!without_key.had_key) return {};
    const std::optional<std::string> origin = api_key_origin(current_config);
    if (!clear_key && origin && keep(*origin)) return {};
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

void write_codex_config_files(const fs::path& codex_home, std::string_view config_text,
                              const std::optional<std::string>& auth_text, bool clear_auth) {
    check_codex_config_texts(config_text, auth_text);

    const fs::path config_path = codex_home / "config.toml";
    const fs::path auth_path = codex_home / "auth.json";
    // What a killed writer left beside the pair goes before the pair is written again.
    remove_stale_temporary_files(codex_home, "config.toml");
    remove_stale_temporary_files(codex_home, "auth.json");
    const KeptFile old_config = keep_file(config_path);
    const KeptFile old_auth = keep_file(auth_path);
    const PairTexts old{old_config.bytes, old_auth.bytes};
    // A step that failed may have landed (only its flush failed): the rollback starts from past it.
    PairTexts reached = old;
    const std::vector<PairWrite> writes = key_safe_pair_writes(old, pair_after_write(old, config_text, auth_text, clear_auth));
    refuse_read_only_pair_files(codex_home, writes);
    try {
        for (const PairWrite& write : writes) {
            (write.name == "config.toml" ? reached.config : reached.auth) = write.bytes;
            apply_pair_write(codex_home, write);
        }
        require_config_model(read_file_utf8(config_path));
        if (auth_text) parse_json_text(read_file_utf8(auth_path));
    } catch (const AppError&) {
        roll_back_pair(codex_home, reached, old_config, old_auth);
        throw;
    }
}

}  // namespace hl
