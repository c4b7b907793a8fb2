#pragma once
// The skill and MCP server operations of the operation table, and the state every one of them answers.

#include <filesystem>

#include "util/json.h"

namespace hl {

class Engine;
struct AppPaths;

// SkillsMcpState: {mcpServers: list_mcp_servers, skills: scan_skills} of one Codex home.
Json skills_mcp_state(const AppPaths& paths, const std::filesystem::path& codex_home);

// Read-only: optional `configDir`.
Json get_skills_mcp_state(Engine& engine, const Json& arguments);
// Locked: `configDir`, `id`, `enabled`. Switches one MCP server on or off in config.toml.
Json toggle_codex_mcp(Engine& engine, const Json& arguments);
// Locked: `configDir`, `id`, `enabled`. Moves one user skill between skills and disabled-skills.
Json toggle_codex_skill(Engine& engine, const Json& arguments);
// Locked: `configDir`. Registers the servers of config.toml and the scanned skills in the database.
Json import_existing_skills_mcp(Engine& engine, const Json& arguments);

}  // namespace hl
