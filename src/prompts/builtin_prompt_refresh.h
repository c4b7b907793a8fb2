#pragma once
// Downloading newer texts of the built-in templates.

#include <filesystem>
#include <vector>

#include "prompts/builtin_prompt_status.h"

namespace hl {

struct AppPaths;
struct RemoteHosts;
class HttpClient;

// Downloads the templates (all at once), caches the texts that pass the checks, re-syncs an active
// "online.md" of the Codex home that holds a template's current or earlier text (after a backup
// "refresh-builtin-prompt"), and answers with the status list. Per-template failures land in that
// template's `error`; the refresh still succeeds.
std::vector<BuiltinPromptStatus> refresh_builtin_templates(const AppPaths& paths, const RemoteHosts& hosts, const HttpClient& client,
                               const std::filesystem::path& home);

}  // namespace hl
