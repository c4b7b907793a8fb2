/*
 * Builds the report on the built-in templates from three sources: the Codex home's active
 * instruction file, the prompt cache and an optional refresh outcome. read_active_instruction
 * digests that file, find_active_template matches the digest first against each template's current
 * text and then, only for the home's own template file, against the digests remembered for earlier
 * texts. build_builtin_prompt_status rereads the file and the cache on each call, so a status
 * built after a refresh shows what that refresh wrote.
 */
#include "prompts/builtin_prompt_status.h"

#include "engine/engine_settings.h"
#include "prompts/builtin_prompt_cache.h"
#include "prompts/builtin_prompt_texts.h"
#include "prompts/builtin_templates.h"
#include "prompts/instruction_file.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "util/hashing.h"

namespace hl {
namespace {

BuiltinPromptStatus template_status(const RemoteHosts& hosts, const BuiltinTemplate& record, const BuiltinPromptCache& cache,
                                    const std::optional<std::string>& active_digest, bool active,
                                    const BuiltinRefreshResult& refresh) {
    BuiltinPromptStatus status;
    status.id = record.id;
    status.title = record.title;
    status.description = record.description;
    status.filename = record.file_name;
    status.source_url = builtin_template_download_url(hosts, record);
    status.bundled_sha256 = record.expected_sha256;
    const BuiltinPromptCacheRow* row = cache_row(cache, record.id);
    // The cached text counts only when its row is usable for today's source URL; otherwise the
    // built-in text is used if intact, and with neither, sha256 stays empty and available is
    // false.
    status.cached = is_cache_row_usable(row, status.source_url);
    const bool intact = builtin_text_intact(record);
    if (status.cached)
        status.sha256 = sha256_hex(row->content);
    else if (intact)
        status.sha256 = sha256_hex(record.text);
    if (row) status.checked_at = row->checked_at;
    status.available = status.cached || intact;
    status.applied = active;
    // True when this template matched only through an earlier or built-in digest, so the file
    // differs from the text now in use; an active template with no usable text is outdated too.
    status.outdated = active && status.sha256 != active_digest;
    status.refresh = refresh;
    return status;
}

}  // namespace

ActiveInstruction read_active_instruction(const fs::path& codex_home) {
    ActiveInstruction active;
    active.file = read_model_instructions_file(codex_home);
    if (!active.file) return active;
    active.template_file =
        active.file->filename().string() == kTemplateFileName && is_same_path(active.file->parent_path(), codex_home);
    // An unreadable file leaves digest empty instead of failing, which later makes
    // find_active_template answer nullptr.
    try {
        active.digest = sha256_file_hex(*active.file);
    } catch (const AppError&) {
    }
    return active;
}

const BuiltinTemplate* find_active_template(const AppPaths& paths, const RemoteHosts& hosts, const BuiltinPromptCache& cache,
                                            const ActiveInstruction& active) {
    const std::optional<std::string>& active_digest = active.digest;
    if (!active_digest) return nullptr;
    for (const BuiltinTemplate& record : builtin_templates()) {
        try {
            // A template whose text can't be resolved is skipped, so it never hides another's
            // match; with equal texts the earlier template wins.
            if (sha256_hex(resolve_builtin_template_content(paths, hosts, record, &cache).text) == *active_digest)
                return &record;
        } catch (const AppError&) {
        }
    }
    // Earlier texts identify only the home's template file; a saved prompt holding one stays
    // unmatched.
    if (!active.template_file) return nullptr;
    const BuiltinTextDigests earlier = load_builtin_text_digests(paths);
    for (const BuiltinTemplate& record : builtin_templates()) {
        const auto known = earlier.find(record.id);
        if (record.expected_sha256 == *active_digest || (known != earlier.end() && known->second.contains(*active_digest)))
            return &record;
    }
    return nullptr;
}

std::vector<BuiltinPromptStatus> build_builtin_prompt_status(const AppPaths& paths, const RemoteHosts& hosts,
                                                             const fs::path& codex_home,
                                                             const BuiltinRefreshOutcome& outcome) {
    const ActiveInstruction instruction = read_active_instruction(codex_home);
    const BuiltinPromptCache cache = load_builtin_prompt_cache(paths);
    const BuiltinTemplate* active = find_active_template(paths, hosts, cache, instruction);
    std::vector<BuiltinPromptStatus> list;
    for (const BuiltinTemplate& record : builtin_templates()) {
        auto found = outcome.find(record.id);
        // A template missing from the outcome, as when no refresh ran, gets a result with every
        // flag false and no error.
        list.push_back(template_status(hosts, record, cache, instruction.digest, &record == active,
                                       found != outcome.end() ? found->second : BuiltinRefreshResult{}));
    }
    return list;
}

}  // namespace hl
