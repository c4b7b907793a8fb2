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

bool outcome_flag(const Json& outcome, const char* key) {
    auto found = outcome.find(key);
    return found != outcome.end() && found->is_boolean() && found->get<bool>();
}

Json template_status(const RemoteHosts& hosts, const BuiltinTemplate& record, const BuiltinPromptCache& cache,
                     const std::optional<std::string>& active_digest, const Json& outcome) {
    const std::string url = builtin_template_download_url(hosts, record);
    const Json* row = cache_row(cache, record.id);
    const bool cached = is_cache_row_usable(row, url);
    const bool intact = builtin_text_intact(record);
    Json digest = nullptr;
    if (cached)
        digest = sha256_hex(row->at("content").get_ref<const std::string&>());
    else if (intact)
        digest = sha256_hex(record.text);
    Json checked_at = nullptr;
    if (row) {
        auto found = row->find("checked_at");
        if (found != row->end()) checked_at = *found;
    }
    auto error = outcome.find("error");
    const std::string source = cached ? "cache" : "bundled";
    return Json{{"applied", active_digest && digest.is_string() && digest == *active_digest},
                {"available", cached || intact},
                {"bundledSha256", record.expected_sha256},
                {"cached", cached},
                {"checkedAt", checked_at},
                {"contentSource", source},
                {"description", record.description},
                {"error", error != outcome.end() ? *error : Json()},
                {"filename", record.file_name},
                {"id", record.id},
                {"sha256", digest},
                {"source", source},
                {"sourceUrl", url},
                {"synced", outcome_flag(outcome, "synced")},
                {"title", record.title},
                {"updated", outcome_flag(outcome, "updated")}};
}

}  // namespace

Json build_builtin_prompt_status(const AppPaths& paths, const RemoteHosts& hosts, const fs::path& codex_home,
                                 const BuiltinRefreshOutcome& outcome) {
    const std::optional<std::string> active_digest = active_file_digest(codex_home);
    const BuiltinPromptCache cache = load_builtin_prompt_cache(paths);
    static const Json kNoOutcome = Json::object();
    Json list = Json::array();
    for (const BuiltinTemplate& record : builtin_templates()) {
        auto found = outcome.find(record.id);
        list.push_back(template_status(hosts, record, cache, active_digest,
                                       found != outcome.end() ? found->second : kNoOutcome));
    }
    return list;
}

}  // namespace hl
