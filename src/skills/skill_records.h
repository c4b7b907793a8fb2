#pragma once
// The records of the skills view (skills, their source, MCP servers) and their wire forms.

#include <optional>
#include <string>

#include "util/json.h"

namespace hl {

// Where a skill came from; kept as the skill's provenance file.
struct SkillSource {
    std::string owner;
    std::string repo;
    std::string branch;
};

// {branch, owner, repo}
void to_json(Json& json, const SkillSource& source);
// A provenance file's object; owner and repo read as "" and branch as "main" when not texts. Nothing
// for anything but an object.
std::optional<SkillSource> skill_source_from_json(const Json& json);

struct SkillEntry {
    std::string id;
    std::string name;
    std::string description;
    std::string directory;
    std::string content_hash;
    bool enabled = false;
    bool system = false;  // below ".system" of a root: listed, never moved
    std::optional<SkillSource> source;  // from the provenance file, when it holds an object
    // Why Codex does not load it (its own words); such a skill is listed, never as enabled or toggleable.
    std::optional<std::string> codex_refusal;
};

// {codexIgnores, contentHash, description, directory, enabled, id, kind, name, source, toggleable,
// updateAvailable}; `enabled` is whether Codex uses it: in the skills folder and loaded.
void to_json(Json& json, const SkillEntry& entry);

struct McpServerEntry {
    std::string id;
    std::string name;
    std::string server_config;  // the server's table as key/value lines that parse back under a header
    bool enabled = false;
    // Switched off here while config.toml gives its name to another server: it can't be switched on
    // until that one is renamed or removed.
    bool shadowed = false;
};

// {enabled, id, name, serverConfig}, and shadowed when true
void to_json(Json& json, const McpServerEntry& entry);

}  // namespace hl
