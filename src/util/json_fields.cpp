/*
 * Reads object members without throwing. member looks a key up only in objects, and the typed
 * readers build on it. A missing member, a member of another type, or a value that is not an
 * object gives nullptr, nullopt, an empty view or false.
 */
#include "util/json_fields.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace hl {

const Json* member(const Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

Json* member(Json& value, std::string_view key) {
    // The const_cast only removes the const added by as_const, since value itself is mutable.
    return const_cast<Json*>(member(std::as_const(value), key));
}

std::optional<std::string> string_member(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    if (found == nullptr || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string_view text_key(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    if (found == nullptr || !found->is_string()) return {};
    // The view points into value's own string, so it is valid only while that member is unchanged.
    return found->get_ref<const std::string&>();
}

std::optional<long long> json_int64(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // An unsigned number above 2^63-1, e.g. 2^63, does not fit and reads as absent, as do
        // floating-point values.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(number);
    }
    if (value.is_number_integer()) return value.get<long long>();
    return std::nullopt;
}

std::optional<bool> bool_member(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    return found != nullptr && found->is_boolean() ? std::optional(found->get<bool>()) : std::nullopt;
}

bool true_member(const Json& value, std::string_view key) {
    const Json* found = member(value, key);
    return found != nullptr && found->is_boolean() && found->get<bool>();
}

}  // namespace hl
