/*
 * Finds the first record whose "id" member is exactly the given string. The vector is taken by
 * value, so the match is moved out instead of copied. find_by_id_in_other_state also requires that
 * "enabled" is not equal to flag.
 */
#include "util/records.h"

#include "util/json_fields.h"

namespace hl {
namespace {

bool has_id(const Json& value, std::string_view id) {
    const Json* member_id = member(value, "id");
    return member_id != nullptr && member_id->is_string() && member_id->get_ref<const std::string&>() == id;
}

template <typename Matches>
std::optional<Json> find_first(std::vector<Json>& values, Matches matches) {
    for (Json& value : values)
        if (matches(value)) return std::move(value);
    return std::nullopt;
}

}  // namespace

std::optional<Json> find_by_id(std::vector<Json> values, std::string_view id) {
    return find_first(values, [&](const Json& value) { return has_id(value, id); });
}

std::optional<Json> find_by_id_in_other_state(std::vector<Json> values, std::string_view id, bool flag) {
    return find_first(values, [&](const Json& value) {
        if (!has_id(value, id)) return false;
        const Json* enabled = member(value, "enabled");
        // A missing or non-boolean "enabled" counts as being in the other state, whichever flag is
        // given.
        return enabled == nullptr || !enabled->is_boolean() || enabled->get<bool>() != flag;
    });
}

}  // namespace hl
