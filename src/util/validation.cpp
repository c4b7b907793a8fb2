/*
 * Turns the provider fields a user enters into the values to store, or throws an AppError whose
 * text tells the user what to change. Every validator first trims Unicode white space with
 * trim_unicode and then checks the rest byte by byte, so any non-ASCII byte fails the id and model
 * patterns. A provider id that fails gets a second try through slugify, while a model name or
 * reasoning effort is refused outright. The pattern comments above the helpers state the character
 * sets that their lambdas check.
 */
#include "util/validation.h"

#include <algorithm>
#include <optional>

#include <fmt/core.h>

#include "util/app_error.h"
#include "util/ascii.h"
#include "util/text.h"

namespace hl {
namespace {

// ^[A-Za-z0-9_.-]+$
bool is_id_text(std::string_view text) {
    // Empty text fails, as does any byte outside ASCII letters, digits, '_', '.' and '-':
    // "relay-2.v1" passes, "my relay" does not.
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return is_ascii_alnum(c) || c == '_' || c == '.' || c == '-';
    });
}

// ^[A-Za-z0-9][A-Za-z0-9._:/-]{0,127}$
bool is_model_text(std::string_view text) {
    // The 128 is the one leading character plus the pattern's 127 others; the first must be a
    // letter or digit, so "qwen3:8b" passes and ":latest" fails.
    return !text.empty() && text.size() <= 128 && is_ascii_alnum(text.front()) &&
           std::ranges::all_of(text, [](char c) {
               return is_ascii_alnum(c) || c == '.' || c == '_' || c == ':' || c == '/' || c == '-';
           });
}

// The code point of the first C0, DEL or C1 control character.
std::optional<unsigned> first_control_character(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // Bytes below 0x20 and 0x7F are single-byte characters in UTF-8, so the byte itself is the
        // code point reported.
        if (byte < 0x20 || byte == 0x7f) return byte;
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        if (byte == 0xc2 && at + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[at + 1]);
            if (next >= 0x80 && next <= 0x9f) return next;
        }
    }
    return std::nullopt;
}

}  // namespace

void refuse_control_character(std::string_view text, std::string_view field, std::string_view what) {
    // A tab in the "Provider API Key" field gives "Provider API Key contains a control character
    // (U+0009, a tab): enter the key again without it".
    if (const std::optional<unsigned> control = first_control_character(text))
        throw AppError::message(fmt::format("{} contains a control character (U+{:04X}{}): enter {} again without it",
                                            field, *control,
                                            *control == 0x0a || *control == 0x0d ? ", a line break"
                                            : *control == 0x09                   ? ", a tab"
                                                                                 : "",
                                            what));
}

std::string validate_api_key(std::string_view text) {
    // Trimming comes first, so a pasted key's trailing line break is dropped silently, while one
    // inside the key is refused.
    const std::string_view key = trim_unicode(text);
    refuse_control_character(key, "Provider API Key", "the key");
    return std::string(key);
}

std::string validate_provider_id(std::string_view text) {
    const auto trimmed = trim_unicode(text);
    // A trimmed id that already fits is kept as typed; otherwise slugify derives one, and only a
    // slug that still fails is refused.
    if (is_id_text(trimmed)) return std::string(trimmed);
    auto slug = slugify(trimmed, "provider");
    if (!is_id_text(slug)) throw AppError::message("provider id contains unsupported characters");
    return slug;
}

bool is_codex_builtin_provider_id(std::string_view id) {
    // Exact, case-sensitive comparison, so "OpenAI" is not a built-in id.
    return id == "openai" || id == "ollama" || id == "lmstudio";
}

std::string validate_model_name(std::string_view text) {
    const auto trimmed = trim_unicode(text);
    if (!is_model_text(trimmed)) throw AppError::message("model contains unsupported characters");
    return std::string(trimmed);
}

std::string validate_reasoning_effort(std::string_view text) {
    // Blank input takes the default "high"; other input is trimmed and lowercased, so " HIGH " is
    // accepted as "high".
    if (is_blank(text)) return std::string(kDefaultReasoningEffort);
    auto effort = ascii_lower(trim_unicode(text));
    if (effort == "low" || effort == "medium" || effort == "high" || effort == "xhigh") return effort;
    throw AppError::message("reasoning effort must be low, medium, high, or xhigh");
}

}  // namespace hl
