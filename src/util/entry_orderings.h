#pragma once
// The orders of the provider, MCP server, skill and installation lists, and path order (the backup
// orders are in list_orderings.h). Each sort is stable and reads its records by field name; a field of
// an unexpected type counts as empty or unset, so no comparison fails. Comparators give <0, 0 or >0.

#include <filesystem>
#include <vector>

#include "util/json.h"

namespace hl {

// Active ("active" is true) first, then "providerName" lowered in ASCII, ascending.
int compare_providers(const Json& a, const Json& b);
// "name" lowered in ASCII.
int compare_mcp_servers(const Json& a, const Json& b);
// "name" lowered in ASCII, then "directory" lowered in ASCII.
int compare_skills(const Json& a, const Json& b);
// Those with a non-null "version" first, then "source", then "path", both by exact bytes.
int compare_runtime_installations(const Json& a, const Json& b);

void sort_providers(std::vector<Json>& records);
void sort_mcp_servers(std::vector<Json>& records);
void sort_skills(std::vector<Json>& records);
void sort_runtime_installations(std::vector<Json>& records);

// Path order: component by component, each name by its bytes, so "a/b" comes before "a-b".
void sort_paths(std::vector<std::filesystem::path>& paths);

}  // namespace hl
