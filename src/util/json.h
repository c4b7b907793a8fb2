#pragma once
// nlohmann's default json keeps object members in byte order of their keys, which is the order every
// object of the program must have; ordered_json is never used.
#include <nlohmann/json.hpp>

namespace hl {
using Json = nlohmann::json;
}
