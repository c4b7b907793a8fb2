#include "skills/skill_orderings.h"

#include <algorithm>
#include <string>

#include "util/json_fields.h"
#include "util/text.h"

namespace hl {
namespace {

// Byte order over the UTF-8 bytes; string_view's comparison already treats bytes as unsigned.
int compare_lowered(const Json& a, const Json& b, std::string_view field) {
    return std::string_view(ascii_lower(text_key(a, field))).compare(ascii_lower(text_key(b, field)));
}

}  // namespace

int compare_mcp_servers(const Json& a, const Json& b) { return compare_lowered(a, b, "name"); }

int compare_skills(const Json& a, const Json& b) {
    if (int c = compare_lowered(a, b, "name"); c != 0) return c;
    return compare_lowered(a, b, "directory");
}

void sort_mcp_servers(std::vector<Json>& records) {
    std::stable_sort(records.begin(), records.end(), [](const Json& a, const Json& b) { return compare_mcp_servers(a, b) < 0; });
}

void sort_skills(std::vector<Json>& records) {
    std::stable_sort(records.begin(), records.end(), [](const Json& a, const Json& b) { return compare_skills(a, b) < 0; });
}

}  // namespace hl
