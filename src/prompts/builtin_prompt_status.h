#pragma once
// The report on the built-in templates.

#include <filesystem>
#include <map>
#include <string>

#include "util/json.h"

namespace hl {

struct AppPaths;
struct RemoteHosts;

// What a refresh did to each template: id -> {updated?, synced?, error?}.
using BuiltinRefreshOutcome = std::map<std::string, Json, std::less<>>;

// The five BuiltinPromptStatus objects in template order, for a resolved Codex home.
Json build_builtin_prompt_status(const AppPaths& paths, const RemoteHosts& hosts,
                                 const std::filesystem::path& codex_home, const BuiltinRefreshOutcome& outcome);

}  // namespace hl
