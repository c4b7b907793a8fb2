#include "util/validation.h"

#include <algorithm>

#include <fmt/core.h>

#include "util/app_error.h"
#include "util/ascii.h"
#include "util/text.h"

namespace hl {
namespace {

// ^[A-Za-z0-9_.-]+$
bool is_id_text(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return is_ascii_alnum(c) || c == '_' || c == '.' || c == '-';
    });
}

// ^[A-Za-z0-9][A-Za-z0-9._:/-]{0,127}$
bool is_model_text(std::string_view text) {
    return !text.empty() && text.size() <= 128 && is_ascii_alnum(text.front()) &&
           std::ranges::all_of(text, [](char c) {
               return is_ascii_alnum(c) || c == '.' || c == '_' || c == ':' || c == '/' || c == '-';
           });
}

}  // namespace

std::string validate_provider_id(std::string_view text) {
    const auto trimmed = trim_unicode(text);
    if (is_id_text(trimmed)) return std::string(trimmed);
    auto slug = slugify(trimmed, "provider");
    if (!is_id_text(slug)) throw AppError::message("provider id contains unsupported characters");
    return slug;
}

bool is_codex_builtin_provider_id(std::string_view id) {
    return id == "openai" || id == "ollama" || id == "lmstudio";
}

std::string validate_model_name(std::string_view text) {
    const auto trimmed = trim_unicode(text);
    if (!is_model_text(trimmed)) throw AppError::message("model contains unsupported characters");
    return std::string(trimmed);
}

std::string validate_reasoning_effort(std::string_view text) {
    if (is_blank(text)) return std::string(kDefaultReasoningEffort);
    auto effort = ascii_lower(trim_unicode(text));
    if (effort == "low" || effort == "medium" || effort == "high" || effort == "xhigh") return effort;
    throw AppError::message("reasoning effort must be low, medium, high, or xhigh");
}

}  // namespace hl
