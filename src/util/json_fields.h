#pragma once
// The one reader of loose JSON members: arguments from the page, records from files. A member that is
// missing, or of another JSON type, reads as absent; callers that must refuse it say so themselves.

#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace hl {

// The member's text when `value` is an object holding `key` as a string.
std::optional<std::string> string_member(const Json& value, std::string_view key);

// The member's text, or "" when it is absent or not a string; a view into `value`.
std::string_view text_key(const Json& value, std::string_view key);

// The member's value when `value` is an object holding `key` as a boolean.
std::optional<bool> bool_member(const Json& value, std::string_view key);

// True only when the member is the boolean true.
bool true_member(const Json& value, std::string_view key);

// An integer written without fraction or exponent that fits a signed 64-bit integer.
std::optional<long long> json_int64(const Json& value);

// The member itself when `value` is an object holding `key`.
const Json* member(const Json& value, std::string_view key);
Json* member(Json& value, std::string_view key);

}  // namespace hl
