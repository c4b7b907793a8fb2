#pragma once
#include <string>
#include <string_view>

namespace hl {

// The normalised base URL to store: an absolute http(s) URL after our URL parser, else a plain message.
std::string validate_provider_base_url(std::string_view text);

}  // namespace hl
