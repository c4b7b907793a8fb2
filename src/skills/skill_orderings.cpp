/*
 * Orders MCP server and skill records by ASCII-lowered fields; skills fall back to their directory
 * when names tie. stable_sort keeps records that compare equal in their input order.
 */
#include "skills/skill_orderings.h"

#include <algorithm>
#include <string>

#include "util/text.h"

namespace hl {
namespace {

// Byte order over the UTF-8 bytes; string_view's comparison already treats bytes as unsigned.
int compare_lowered(std::string_view a, std::string_view b) {
    // Lowering both sides first makes "Alpha" and "alpha" equal, and it makes "B" sort after "a"
    // even though raw 'B' (66) is below 'a' (97).
    return std::string_view(ascii_lower(a)).compare(ascii_lower(b));
}

}  // namespace

int compare_mcp_servers(const McpServerEntry& a, const McpServerEntry& b) { return compare_lowered(a.name, b.name); }

int compare_skills(const SkillEntry& a, const SkillEntry& b) {
    // The directory is compared only on a name tie.
    if (int c = compare_lowered(a.name, b.name); c != 0) return c;
    return compare_lowered(a.directory, b.directory);
}

void sort_mcp_servers(std::vector<McpServerEntry>& records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const McpServerEntry& a, const McpServerEntry& b) { return compare_mcp_servers(a, b) < 0; });
}

void sort_skills(std::vector<SkillEntry>& records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const SkillEntry& a, const SkillEntry& b) { return compare_skills(a, b) < 0; });
}

}  // namespace hl
