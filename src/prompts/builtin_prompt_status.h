#pragma once
// The report on the built-in templates.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hl {

struct AppPaths;
struct RemoteHosts;

// What a refresh did to one template.
struct BuiltinRefreshResult {
    bool updated = false;              // a new text was cached
    bool synced = false;               // the active instruction file took it
    std::optional<std::string> error;  // why the download failed
};
// By template id.
using BuiltinRefreshOutcome = std::map<std::string, BuiltinRefreshResult, std::less<>>;

struct BuiltinPromptStatus {
    std::string id;
    std::string title;
    std::string description;
    std::string filename;
    std::string source_url;
    std::string bundled_sha256;
    std::optional<std::string> sha256;  // of the text in use; nothing when neither text is usable
    std::optional<std::string> checked_at;
    bool cached = false;  // the cached text is in use ("cache"), else the built-in one ("bundled")
    bool available = false;
    bool applied = false;  // the active instruction file holds this text
    BuiltinRefreshResult refresh;
};

// The status of each template in template order, for a resolved Codex home.
std::vector<BuiltinPromptStatus> build_builtin_prompt_status(const AppPaths& paths, const RemoteHosts& hosts,
                                                             const std::filesystem::path& codex_home,
                                                             const BuiltinRefreshOutcome& outcome);

}  // namespace hl
