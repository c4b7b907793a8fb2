#include "providers/provider_orderings.h"

#include <algorithm>

#include "util/json_fields.h"
#include "util/text.h"

namespace hl {

int compare_providers(const Json& a, const Json& b) {
    const bool active_a = true_member(a, "active");
    if (active_a != true_member(b, "active")) return active_a ? -1 : 1;
    // Byte order over the UTF-8 bytes; string_view's comparison already treats bytes as unsigned.
    return std::string_view(ascii_lower(text_key(a, "providerName"))).compare(ascii_lower(text_key(b, "providerName")));
}

void sort_providers(std::vector<Json>& records) {
    std::stable_sort(records.begin(), records.end(), [](const Json& a, const Json& b) { return compare_providers(a, b) < 0; });
}

}  // namespace hl
