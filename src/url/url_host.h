#pragma once
// The host part of a special URL: domain names through UTS #46, IPv4 in all its number forms, IPv6.

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace hl {

// Parses the still percent-encoded host text of a special URL into its serialised form in `host`;
// gives the failure when there is one.
std::optional<UrlFailure> parse_url_host(std::string_view input, std::string& host);

}  // namespace hl
