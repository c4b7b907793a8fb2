#pragma once
// The orders of the MCP server and skill lists: stable sorts by fields lowered in ASCII; a field of an
// unexpected type counts as empty. Comparators give <0, 0 or >0.

#include <vector>

#include "util/json.h"

namespace hl {

// "name" lowered in ASCII.
int compare_mcp_servers(const Json& a, const Json& b);
// "name" lowered in ASCII, then "directory" lowered in ASCII.
int compare_skills(const Json& a, const Json& b);
void sort_mcp_servers(std::vector<Json>& records);
void sort_skills(std::vector<Json>& records);

}  // namespace hl
