#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace hl {
// Standard base64 with padding; decoding is strict (alphabet only, padding required and only at the
// end, unused bits zero, no white space) and gives nothing on any violation.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);
}  // namespace hl
