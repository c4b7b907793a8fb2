/*
 * Builds the message that explains why the Codex CLI would refuse a config.toml, or nothing when
 * it would load. provider_table_refusal judges one provider table by its key and wire API.
 * provider_switch_refusal applies it to the table a switch would write, and config_codex_refusal
 * parses the whole text and returns its first reason. refuse_config_codex_rejects turns that
 * reason into an AppError.
 */
#include "providers/codex_loadability.h"

#include <fmt/core.h>

#include "providers/config_toml.h"
#include "runtime_settings/runtime_settings.h"
#include "util/app_error.h"
#include "util/validation.h"

namespace hl {

namespace {

std::string chat_refusal(std::string_view provider) {
    return fmt::format("Codex no longer supports wire API \"chat\" and refuses to load a config.toml with it "
                       "(provider \"{}\"); set the provider's wire API to \"responses\"",
                       provider);
}

}  // namespace

std::optional<std::string> provider_table_refusal(std::string_view key, std::string_view wire_api,
                                                  std::string_view remedy) {
    // The reserved-name check comes first, so a table named like a built-in provider with wire API
    // "chat" is reported for its name.
    if (is_codex_builtin_provider_id(key))
        return fmt::format("Codex refuses to load a config.toml with a provider table named \"{}\": the name "
                           "belongs to one of its built-in providers; {}",
                           key, remedy);
    // An empty wire_api text is passed by the switch check, which handles "chat" on its own.
    if (parse_wire_api(wire_api) == WireApi::Chat) return chat_refusal(key);
    return std::nullopt;
}

std::optional<std::string> provider_switch_refusal(const RuntimeSettings& settings, std::string_view provider_id,
                                                   WireApi wire_api) {
    // The chat refusal names the provider, not the alias its table is written under.
    if (wire_api == WireApi::Chat) return chat_refusal(provider_id);
    // In shared-conversation mode the table is written under the alias, so the alias is judged
    // instead of the provider id.
    if (settings.shared_conversations())
        return provider_table_refusal(settings.conversation_provider_alias, "",
                                      "choose another conversation provider alias in the runtime settings");
    return provider_table_refusal(validate_provider_id(provider_id), "", "save the provider under another id");
}

std::optional<std::string> config_codex_refusal(std::string_view config_text) {
    std::optional<toml::Document> document;
    try {
        document = parse_toml_document(config_text);
    } catch (const AppError&) {
        return std::nullopt;
    }
    // A root profile refuses the file whatever its value; a string name such as "work" adds the
    // hint to start Codex with `--profile work` and work.config.toml.
    if (toml::Item profile = document->root().get("profile")) {
        const std::string name = profile.string().value_or("");
        return fmt::format(
            "Codex no longer supports a root `profile` key in config.toml and refuses to load it; remove the "
            "`profile` line{}",
            name.empty() ? std::string() : fmt::format(" and start Codex with `--profile {}` and {}.config.toml instead", name, name));
    }
    // Codex reads providers written as inline tables too.
    const toml::Item providers = document->root().get("model_providers");
    // An absent model_providers, or one of another kind, leaves nothing to judge.
    if (providers.kind() != toml::Kind::Table && providers.kind() != toml::Kind::InlineTable) return std::nullopt;
    for (toml::Item entry : providers.children()) {
        // A table without wire_api is judged with an empty text, so only its key can refuse it.
        const std::string wire_api = entry.string_member("wire_api").value_or("");
        if (auto reason = provider_table_refusal(entry.key(), wire_api, "rename that table in config.toml"))
            return reason;
    }
    return std::nullopt;
}

void refuse_config_codex_rejects(std::string_view config_text) {
    if (auto reason = config_codex_refusal(config_text)) throw AppError::message(*reason);
}

}  // namespace hl
