#pragma once
// Identifiers that tell apart texts whose slugs are alike.

#include <string>
#include <string_view>

namespace hl {

// The slug when it is the text itself, else the slug, "~" and the first 8 hex digits of the text's
// SHA-256. No slug holds "~", so a text that is its own slug never meets a hashed one.
std::string distinct_slug(std::string_view text, std::string_view fallback);

}  // namespace hl
