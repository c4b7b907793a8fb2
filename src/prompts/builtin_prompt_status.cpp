#include "prompts/builtin_prompt_status.h"

#include "engine/engine_settings.h"
#include "prompts/builtin_prompt_cache.h"
#include "prompts/builtin_templates.h"
#include "prompts/instruction_file.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "util/hashing.h"

namespace hl {
namespace {

std::optional<std::string> active_file_digest(const fs::path& codex_home) {
    std::optional<fs::path> active = read_model_instructions_file(codex_home);
    if (!active) return std::nullopt;
    try {
        return sha256_file_hex(*active);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

BuiltinPromptStatus template_status(const RemoteHosts& hosts, const BuiltinTemplate& record, const BuiltinPromptCache& cache,
                                    const std::optional<std::string>& active_digest, const BuiltinRefreshResult& refresh) {
    BuiltinPromptStatus status;
    status.id = record.id;
    status.title = record.title;
    status.description = record.description;
    status.filename = record.file_name;
    status.source_url = builtin_template_download_url(hosts, record);
    status.bundled_sha256 = record.expected_sha256;
    const BuiltinPromptCacheRow* row = cache_row(cache, record.id);
    status.cached = is_cache_row_usable(row, status.source_url);
    const bool intact = builtin_text_intact(record);
    if (status.cached)
        status.sha256 = sha256_hex(row->content);
    else if (intact)
        status.sha256 = sha256_hex(record.text);
    if (row) status.checked_at = row->checked_at;
    status.available = status.cached || intact;
    status.applied = active_digest && status.sha256 == active_digest;
    status.refresh = refresh;
    return status;
}

}  // namespace

std::vector<BuiltinPromptStatus> build_builtin_prompt_status(const AppPaths& paths, const RemoteHosts& hosts,
                                                             const fs::path& codex_home,
                                                             const BuiltinRefreshOutcome& outcome) {
    const std::optional<std::string> active_digest = active_file_digest(codex_home);
    const BuiltinPromptCache cache = load_builtin_prompt_cache(paths);
    std::vector<BuiltinPromptStatus> list;
    for (const BuiltinTemplate& record : builtin_templates()) {
        auto found = outcome.find(record.id);
        list.push_back(template_status(hosts, record, cache, active_digest,
                                       found != outcome.end() ? found->second : BuiltinRefreshResult{}));
    }
    return list;
}

}  // namespace hl
