#pragma once
// The skill and MCP server operations of the operation table, and the state every one of them answers.

#include <filesystem>

#include "skills/skills_operation_args.h"
#include "util/json.h"

namespace hl {

class Engine;
struct AppPaths;

// SkillsMcpState: {mcpServers, mcpServersProblem: list_mcp_servers, skills: scan_skills} of one Codex home.
Json skills_mcp_state(const AppPaths& paths, const std::filesystem::path& codex_home);
// Sets `mcpServers` and `mcpServersProblem` of a SkillsMcpState being built.
void put_mcp_servers(Json& state, const AppPaths& paths, const std::filesystem::path& codex_home);

// import_existing_skills_mcp of a resolved home: the state with "Imported {n} skills and {m} MCP servers".
// The installs register through it with the home they installed into, never re-reading it as text.
Json register_skills_mcp(const AppPaths& paths, const std::filesystem::path& codex_home);

// Read-only: optional `configDir`.
Json get_skills_mcp_state(Engine& engine, const GetSkillsMcpStateArgs& arguments);
// Locked: `configDir`, `id`, `enabled`. Switches one MCP server on or off in config.toml.
Json toggle_codex_mcp(Engine& engine, const ToggleCodexMcpArgs& arguments);
// Locked: `configDir`, `id`, `enabled`. Moves one user skill between skills and disabled-skills.
Json toggle_codex_skill(Engine& engine, const ToggleCodexSkillArgs& arguments);
// Locked: `configDir`. Registers the servers of config.toml and the scanned skills in the database.
Json import_existing_skills_mcp(Engine& engine, const ImportExistingSkillsMcpArgs& arguments);
// Locked: `configDir`, `bytes` (uploaded form). Installs the archive's skills: {message, state}.
Json install_skill_zip(Engine& engine, const InstallSkillZipArgs& arguments);
// Locked: `configDir`, `repository`, `branch`. Installs the skills of a branch archive from GitHub.
Json install_skill_github(Engine& engine, const InstallSkillGithubArgs& arguments);
// Locked: `configDir`, `id`. Installs a GitHub skill's archive again; a failure puts the old one back.
Json update_codex_skill(Engine& engine, const UpdateCodexSkillArgs& arguments);
// Read-only: `configDir`. The state with `remoteHash`/`updateAvailable` on each GitHub skill, and `errors`.
Json check_skill_updates(Engine& engine, const CheckSkillUpdatesArgs& arguments);

}  // namespace hl
