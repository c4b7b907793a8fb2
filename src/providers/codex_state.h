#pragma once
// Codex's live configuration of one Codex home (config.toml and auth.json) and the saved provider it
// matches.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace hl {

namespace fs = std::filesystem;

struct AppPaths;

// What the page shows of one Codex home.
struct CodexState {
    std::optional<std::string> active_provider_id;
    bool auth_exists = false;
    std::string codex_dir;
    bool config_exists = false;
    std::string config_text;  // empty when the file is missing or can't be read as text
    // Why the file can't be used as it is: it can't be read, isn't UTF-8 (config_text is then empty and
    // config_unreadable set), or doesn't parse (with its line). Nothing when it is fine or missing.
    std::optional<std::string> config_problem;
    bool config_unreadable = false;
    std::optional<std::string> instruction_file;  // instructionEnabled is whether it is set
    std::string model;
    std::string model_provider;
    std::string reasoning_effort;
    // What settling an interrupted change of this home kept, not yet carried by an answer.
    std::vector<std::string> interrupted_changes;
    // What the credential rule changed in the pair the answering change wrote, said for the user.
    std::vector<std::string> credential_notes;
};

void to_json(Json& json, const CodexState& state);

CodexState read_codex_state(const AppPaths& paths, const fs::path& codex_home);

// The state as an operation answers with it: with the notes of interrupted changes of the home that no
// answer has carried yet, which it then carries once. Under the instance lock.
CodexState codex_state_answer(const AppPaths& paths, const fs::path& codex_home);

// The id of the saved provider that the live config.toml matches, or nothing.
std::optional<std::string> resolve_active_provider_id(const AppPaths& paths, const fs::path& codex_home);


}  // namespace hl
