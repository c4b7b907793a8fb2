#pragma once
// Lookups in lists of JSON records by their "id" member.

#include <optional>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace hl {

// The first record whose "id" is a string equal to `id`, byte for byte.
std::optional<Json> find_by_id(std::vector<Json> values, std::string_view id);
// The first record with that id whose "enabled" is not the boolean `flag` (a missing or non-boolean
// "enabled" counts as not equal).
std::optional<Json> find_by_id_in_other_state(std::vector<Json> values, std::string_view id, bool flag);

}  // namespace hl
