#pragma once
#include <string>
#include <string_view>

namespace hl {

// Bytes as lowercase hexadecimal, two characters a byte.
std::string hex_lower(std::string_view bytes);

}  // namespace hl
