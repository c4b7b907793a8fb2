/*
 * Turns JSON into ProviderInput. An object is matched by key through kProviderKeys and an array by
 * position; both routes fill fields through read_provider_field, and ProviderInput::to_json writes
 * the same keys back. A field the JSON does not give keeps the struct's default.
 */
#include "providers/provider_input.h"

#include <array>

#include "util/typed_reader.h"

namespace hl {
namespace {

// Fills the field at `position` of a ProviderInput; positions follow the declared order.
void read_provider_field(ProviderInput& input, std::size_t position, const Json& value) {
    // Each case number is an index into kProviderKeys, so the two must keep the same order. A
    // position past 8 matches no case and fills nothing.
    switch (position) {
        case 0: read_text(value, input.id); break;
        case 1: read_text(value, input.provider_name); break;
        case 2: read_text(value, input.base_url); break;
        case 3: read_text(value, input.model); break;
        case 4: read_text(value, input.api_key); break;
        case 5: read_text(value, input.wire_api); break;
        case 6: read_flag(value, input.requires_openai_auth); break;
        case 7: read_text(value, input.reasoning_effort); break;
        case 8: read_flag(value, input.clear_api_key); break;
    }
}

constexpr std::array<std::string_view, 9> kProviderKeys = {
    "id", "providerName", "baseUrl", "model", "apiKey", "wireApi", "requiresOpenaiAuth", "reasoningEffort",
    "clearApiKey"};

}  // namespace

Json ProviderInput::to_json() const {
    return Json{{"id", id},
                {"providerName", provider_name},
                {"baseUrl", base_url},
                {"model", model},
                {"apiKey", api_key},
                {"wireApi", wire_api},
                {"requiresOpenaiAuth", requires_openai_auth},
                {"reasoningEffort", reasoning_effort},
                {"clearApiKey", clear_api_key}};
}

ProviderInput deserialize_provider_input(const Json& value) {
    ProviderInput input;
    if (value.is_object()) {
        for (const auto& [key, member] : value.items())
            if (auto position = position_of(kProviderKeys, key)) read_provider_field(input, *position, member);
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size() && i < kProviderKeys.size(); ++i)
            read_provider_field(input, i, value[i]);
        // Extra elements are never read but make the whole input fail; an array shorter than nine
        // leaves the rest at their defaults.
        if (value.size() > kProviderKeys.size()) throw invalid_length(value.size(), kFewerElements);
    } else {
        throw invalid_type(value, "struct ProviderInput");
    }
    return input;
}

}  // namespace hl
