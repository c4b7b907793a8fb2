#pragma once
// The lenient readers of the skill and MCP operations' arguments: a member of another JSON type counts
// as absent.

#include <string>
#include <string_view>

#include "util/json.h"

namespace hl {

// The member's text when it is a JSON string, else "".
inline std::string text_argument(const Json& arguments, std::string_view key) {
    if (!arguments.is_object()) return {};
    auto found = arguments.find(key);
    return found != arguments.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// True only for the JSON value true.
inline bool flag_argument(const Json& arguments, std::string_view key) {
    if (!arguments.is_object()) return false;
    auto found = arguments.find(key);
    return found != arguments.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace hl
