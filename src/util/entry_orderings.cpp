/*
 * Three-way comparators for the JSON records of providers, MCP servers, skills and runtime
 * installations, with stable sorts built on them, so records that compare equal keep their input
 * order. Names are compared after ascii_lower; sources and paths are compared as they are.
 */
#include "util/entry_orderings.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "util/list_orderings.h"
#include "util/text.h"

namespace hl {
namespace {

std::string lowered_key(const Json& record, std::string_view field) { return ascii_lower(text_key(record, field)); }

bool is_active(const Json& record) {
    if (!record.is_object()) return false;
    auto found = record.find("active");
    // Only a JSON true counts as active. A missing key, a non-boolean value or a non-object record
    // is inactive.
    return found != record.end() && found->is_boolean() && found->get<bool>();
}

bool has_version(const Json& record) {
    if (!record.is_object()) return false;
    auto found = record.find("version");
    // Any value but null counts, so a "version" of "" or 0 still sorts first.
    return found != record.end() && !found->is_null();
}

// Byte order over the UTF-8 bytes; string_view's comparison already treats bytes as unsigned.
int bytes(std::string_view a, std::string_view b) { return a.compare(b); }

template <class Compare>
void stable_sort_by(std::vector<Json>& records, Compare compare) {
    std::stable_sort(records.begin(), records.end(), [&](const Json& a, const Json& b) { return compare(a, b) < 0; });
}

}  // namespace

int compare_providers(const Json& a, const Json& b) {
    // Active providers come before inactive ones, and within each group the lowered providerName
    // decides.
    if (is_active(a) != is_active(b)) return is_active(a) ? -1 : 1;
    return bytes(lowered_key(a, "providerName"), lowered_key(b, "providerName"));
}

int compare_mcp_servers(const Json& a, const Json& b) {
    return bytes(lowered_key(a, "name"), lowered_key(b, "name"));
}

int compare_skills(const Json& a, const Json& b) {
    if (auto c = bytes(lowered_key(a, "name"), lowered_key(b, "name")); c != 0) return c;
    return bytes(lowered_key(a, "directory"), lowered_key(b, "directory"));
}

int compare_runtime_installations(const Json& a, const Json& b) {
    // Installations with a version come first; then source and path are compared byte by byte
    // without lowering.
    if (has_version(a) != has_version(b)) return has_version(a) ? -1 : 1;
    if (auto c = bytes(text_key(a, "source"), text_key(b, "source")); c != 0) return c;
    return bytes(text_key(a, "path"), text_key(b, "path"));
}

void sort_providers(std::vector<Json>& records) { stable_sort_by(records, compare_providers); }
void sort_mcp_servers(std::vector<Json>& records) { stable_sort_by(records, compare_mcp_servers); }
void sort_skills(std::vector<Json>& records) { stable_sort_by(records, compare_skills); }
void sort_runtime_installations(std::vector<Json>& records) { stable_sort_by(records, compare_runtime_installations); }

void sort_paths(std::vector<std::filesystem::path>& paths) {
    // path::compare walks root name, root directory, then each component by its bytes.
    std::stable_sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.compare(b) < 0; });
}

}  // namespace hl
