#pragma once
// The provider record that saving, switching and importing take as input.

#include <string>
#include <string_view>

#include "util/json.h"
#include "util/validation.h"

namespace hl {

struct ProviderInput {
    std::string id;
    std::string provider_name;
    std::string base_url;
    std::string model;
    std::string api_key;
    std::string wire_api = kDefaultWireApi;
    bool requires_openai_auth = true;
    std::string reasoning_effort = kDefaultReasoningEffort;
    bool clear_api_key = false;

    Json to_json() const;
};

// Json errors (AppError::json) with the texts of the typed reader; nothing is trimmed or checked.
ProviderInput deserialize_provider_input(const Json& value);

}  // namespace hl
