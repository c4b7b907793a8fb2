#pragma once
// What the Codex CLI refuses to load: with a provider table of wire API "chat", or one that redefines a
// built-in provider ("openai", "ollama", "lmstudio"), every codex command fails before any request.
// A switch or a launch that would leave such a config.toml is refused instead of reported as done.

#include <optional>
#include <string>
#include <string_view>

#include "providers/provider_record.h"

namespace hl {

struct RuntimeSettings;

// Why Codex would refuse a config.toml holding the provider table `key` with `wire_api` (its text); `remedy` ends
// the text and says what to change.
std::optional<std::string> provider_table_refusal(std::string_view key, std::string_view wire_api,
                                                  std::string_view remedy);

// Why switching to a provider (its id and wire API) would leave a config.toml Codex refuses, under the
// runtime settings' conversation mode and alias; nothing when the switch can go ahead.
std::optional<std::string> provider_switch_refusal(const RuntimeSettings& settings, std::string_view provider_id,
                                                   WireApi wire_api);

// Why Codex would refuse this config.toml text (a root `profile` key, else the first provider table at
// fault), or nothing. A text that does not parse is left to the callers' own checks.
std::optional<std::string> config_codex_refusal(std::string_view config_text);
// Throws config_codex_refusal's reason.
void refuse_config_codex_rejects(std::string_view config_text);

}  // namespace hl
