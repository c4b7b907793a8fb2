#pragma once
// The checks a provider's fields pass before anything is stored or written; each gives the
// normalised value to store.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hl {

std::string validate_provider_id(std::string_view text);
std::string validate_model_name(std::string_view text);          // "model contains unsupported characters"
std::string validate_reasoning_effort(std::string_view text);    // "reasoning effort must be ..."
std::string validate_provider_base_url(std::string_view text);   // see the URL parser

// The relative path made of the plain components of `text` ("/" separated), or nothing when it could
// leave the directory it is joined to.
std::optional<std::filesystem::path> is_safe_relative_path(std::string_view text);

}  // namespace hl
