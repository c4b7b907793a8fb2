#pragma once
// The order of the provider list: a stable sort that reads its records by field name; a field of an
// unexpected type counts as empty or unset, so no comparison fails. Comparators give <0, 0 or >0.

#include <vector>

#include "util/json.h"

namespace hl {

// Active ("active" is true) first, then "providerName" lowered in ASCII, ascending.
int compare_providers(const Json& a, const Json& b);
void sort_providers(std::vector<Json>& records);

}  // namespace hl
