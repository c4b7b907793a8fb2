#pragma once
// The checks a provider's fields pass before anything is stored or written; each gives the
// normalised value to store.

#include <string>
#include <string_view>

namespace hl {

// What a provider gets for a field it leaves out.
inline constexpr char kDefaultModel[] = "gpt-5.5";
inline constexpr char kDefaultReasoningEffort[] = "high";
inline constexpr char kDefaultWireApi[] = "responses";
inline constexpr char kDefaultProviderAlias[] = "OpenAI";

std::string validate_provider_id(std::string_view text);
std::string validate_model_name(std::string_view text);          // "model contains unsupported characters"
std::string validate_reasoning_effort(std::string_view text);    // "reasoning effort must be ..."
// Throws "FIELD contains a control character (U+000A, a line break): enter WHAT again without it" for the
// first C0, DEL or C1 control character of `text`.
void refuse_control_character(std::string_view text, std::string_view field, std::string_view what);
// A key as relays take it: the white space a paste brings along goes; a control character inside
// (a line feed makes Codex send no key at all) is refused, naming the character.
std::string validate_api_key(std::string_view text);

// Codex refuses to load a config.toml whose model_providers redefines one of its built-in providers;
// the names are compared exactly, so "OpenAI" or "oss" are free.
bool is_codex_builtin_provider_id(std::string_view id);


}  // namespace hl
