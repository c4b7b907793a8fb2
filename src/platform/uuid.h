#pragma once
#include <string>

namespace hl {
// A fresh random version 4 UUID from the system's random source, 36 lowercase characters.
std::string random_uuid_v4();
// The same as 32 lowercase hexadecimal digits without hyphens.
std::string random_uuid_v4_hex();
}  // namespace hl
