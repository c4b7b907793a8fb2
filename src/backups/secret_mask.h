#pragma once
// auth.json holds API keys and tokens in clear; its preview shows only their shape.

#include <string>
#include <string_view>

namespace hl {

// A secret as its first three and last four characters around "…" (long values), or "…" alone.
std::string mask_secret(std::string_view value);

// One line of JSON-like text with every value masked: a quoted string followed by ":" is a key and
// stays, as do structural characters, white space, numbers and true/false/null; every other quoted
// string or bare word is masked. An unterminated string masks the rest of the line.
std::string mask_json_values_in_line(std::string_view line);

}  // namespace hl
