/*
 * Keeps a slug equal to its text; any other slug gets "~" and eight characters of the text's hash.
 */
#include "util/distinct_slug.h"

#include "util/hashing.h"
#include "util/text.h"

namespace hl {

std::string distinct_slug(std::string_view text, std::string_view fallback) {
    std::string slug = slugify(text, fallback);
    if (slug == text) return slug;
    return slug + "~" + sha256_hex(text).substr(0, 8);
}

}  // namespace hl
