#pragma once
// The orders of the MCP server and skill lists: stable sorts by fields lowered in ASCII. Comparators
// give <0, 0 or >0.

#include <vector>

#include "skills/skill_records.h"

namespace hl {

// The name lowered in ASCII.
int compare_mcp_servers(const McpServerEntry& a, const McpServerEntry& b);
// The name lowered in ASCII, then the directory lowered in ASCII.
int compare_skills(const SkillEntry& a, const SkillEntry& b);
void sort_mcp_servers(std::vector<McpServerEntry>& records);
void sort_skills(std::vector<SkillEntry>& records);

}  // namespace hl
