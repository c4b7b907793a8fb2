#pragma once
// The report on the built-in templates.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "prompts/builtin_prompt_cache.h"

namespace hl {

struct AppPaths;
struct RemoteHosts;
struct BuiltinTemplate;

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
    bool applied = false;   // the active instruction file holds this template's text
    bool outdated = false;  // ... an earlier one in the home's template file, which a refresh there updates
    BuiltinRefreshResult refresh;
};

// The instruction file Codex uses now, as the templates see it.
struct ActiveInstruction {
    std::optional<std::filesystem::path> file;
    std::optional<std::string> digest;  // SHA-256; nothing without a file or when it can't be read
    bool template_file = false;         // the home's own "online.md", which a refresh keeps up to date
};
ActiveInstruction read_active_instruction(const std::filesystem::path& codex_home);

// The template whose text the active instruction file holds: the first whose current text it is;
// else, for the home's template file only, the first that had it earlier here (a text another home's
// refresh has replaced since, or a built-in text): a saved prompt's file that holds such a text is the
// user's own, which no refresh touches. nullptr for none.
const BuiltinTemplate* find_active_template(const AppPaths& paths, const RemoteHosts& hosts, const BuiltinPromptCache& cache,
                                            const ActiveInstruction& active);

// The status of each template in template order, for a resolved Codex home.
std::vector<BuiltinPromptStatus> build_builtin_prompt_status(const AppPaths& paths, const RemoteHosts& hosts,
                                                             const std::filesystem::path& codex_home,
                                                             const BuiltinRefreshOutcome& outcome);

}  // namespace hl
