#pragma once
// What the Quayline imports read from the tool's database, row by row.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "providers/provider_input.h"
#include "util/json.h"

namespace hl {

// The provider input of one provider row, from its settings JSON; settings that are not an object give
// every default. Never fails.
ProviderInput quayline_settings_to_provider_input(std::string_view id, std::string_view name, const Json& settings);

struct QuaylineProviderRow {
    std::string id;
    std::string name;
    std::string settings_config;
};

struct QuaylineMcpServer {
    std::string name;
    std::string server_config;
    bool enabled = false;
};

struct QuaylineSkill {
    std::string directory;
    std::string owner;
    std::string repo;
    std::optional<std::string> branch;
    std::optional<std::string> content_hash;

    // The last component of `directory` split on "/" and "\" (the tool also runs on Windows); "skill"
    // when there is none or it is not UTF-8.
    std::string name() const;
    // {"branch", "owner", "repo"} as compact JSON, "main" for a missing branch.
    std::string source_path() const;
};

// The statements' rows, all read before the caller goes on; a value of the wrong type, or text that is
// not UTF-8, fails the whole read.
std::vector<QuaylineProviderRow> read_quayline_providers(SQLite::Database& db, const std::string& sql);
std::vector<QuaylineMcpServer> read_quayline_mcp_servers(SQLite::Database& db, const std::string& sql);
std::vector<QuaylineSkill> read_quayline_skills(SQLite::Database& db);

}  // namespace hl
