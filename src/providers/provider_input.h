#pragma once
// A provider as a user or another tool gives it, before any check: the input of saving, importing and
// the library's rows that imports write. validate_provider_input (provider_store.h) makes it a record.

#include <string>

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

    bool operator==(const ProviderInput&) const = default;
};

}  // namespace hl
