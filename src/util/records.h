#pragma once
// Lookups in lists of JSON records by their "id" member.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/json.h"

namespace hl {

std::optional<Json> find_by_id(std::vector<Json> values, std::string_view id);
// The first record with that id whose "enabled" is not the boolean `flag`.
std::optional<Json> find_by_id_and_enabled(std::vector<Json> values, std::string_view id, bool flag);
std::optional<Json> find_by_id_with_source(std::vector<Json> values, std::string_view id);
std::unordered_map<std::string, Json> index_by_id(std::vector<Json> values);

}  // namespace hl
