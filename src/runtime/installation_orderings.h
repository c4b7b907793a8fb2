#pragma once
// The order of the Codex installation list.

#include <vector>

#include "util/json.h"

namespace hl {

// Those with a non-null "version" first, then "source", then "path", both by exact bytes; <0, 0 or >0.
int compare_runtime_installations(const Json& a, const Json& b);
void sort_runtime_installations(std::vector<Json>& records);

}  // namespace hl
