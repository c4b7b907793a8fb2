#include "prompts/builtin_prompt_refresh.h"

#include <chrono>
#include <optional>

#include "backups/create_backup.h"
#include "engine/engine_settings.h"
#include "platform/http_client.h"
#include "prompts/builtin_prompt_cache.h"
#include "prompts/builtin_prompt_status.h"
#include "prompts/builtin_templates.h"
#include "prompts/instruction_file.h"
#include "prompts/remote_template.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "util/hashing.h"
#include "platform/clock.h"

namespace hl {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAccept = "text/markdown, application/zip, application/octet-stream";

std::optional<std::string> digest_or_none(const fs::path& path) {
    try {
        return sha256_file_hex(path);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

// The text of one template's source, or the error that template reports.
std::string download_template(const RemoteHosts& hosts, const HttpClient& client, const BuiltinTemplate& record,
                              const std::string& url) {
    const std::string& host = hosts.template_host;
    if (!is_allowed_template_url(url, host)) throw AppError::message("built-in prompt source URL is not allowed");
    HttpRequest request{.url = url,
                        .headers = {{"Accept", kAccept}},
                        .timeout = 15s,
                        .max_body_bytes = kTemplateDownloadLimit,
                        .allow_redirect = [&](std::string_view target) { return is_allowed_template_url(target, host); }};
    HttpResponse response;
    try {
        response = client.send(request);
    } catch (const AppError& error) {
        throw AppError::message("remote prompt download failed: " + error.text());
    }
    if (response.status < 200 || response.status > 299)
        throw AppError::message("remote prompt returned HTTP " + std::to_string(response.status));
    std::string body = read_body_limited(std::move(response), kTemplateDownloadLimit, "remote prompt download");
    return validate_remote_template(body, record.file_name);
}

// The first template whose current text the active file holds.
const BuiltinTemplate* find_active_template(const AppPaths& paths, const RemoteHosts& hosts, const BuiltinPromptCache& cache,
                                            const std::optional<std::string>& active_digest) {
    if (!active_digest) return nullptr;
    for (const BuiltinTemplate& record : builtin_templates()) {
        try {
            if (sha256_hex(resolve_builtin_template_content(paths, hosts, record, &cache).text) ==
                *active_digest)
                return &record;
        } catch (const AppError&) {
        }
    }
    return nullptr;
}

bool is_resyncable_file(const fs::path& codex_home, const fs::path& file) {
    std::string name = file.filename().string();
    return (name == kSavedPromptFileName || name == kTemplateFileName) && is_same_path(file.parent_path(), codex_home);
}

}  // namespace

std::vector<BuiltinPromptStatus> refresh_builtin_templates(const AppPaths& paths, const RemoteHosts& hosts,
                                                           const HttpClient& client, const fs::path& home) {
    const BuiltinPromptCache cache = load_builtin_prompt_cache(paths);
    const std::optional<fs::path> active_file = read_model_instructions_file(home);
    const std::optional<std::string> active_digest = active_file ? digest_or_none(*active_file) : std::nullopt;
    const BuiltinTemplate* active = find_active_template(paths, hosts, cache, active_digest);

    const std::string now = now_rfc3339();
    BuiltinRefreshOutcome outcome;
    for (const BuiltinTemplate& record : builtin_templates()) {
        const std::string url = builtin_template_download_url(hosts, record);
        std::string text;
        try {
            text = download_template(hosts, client, record, url);
        } catch (const AppError& error) {
            outcome[std::string(record.id)].error = error.text();
            continue;
        }
        const BuiltinPromptCacheRow* row = cache_row(cache, record.id);
        const bool unchanged = row && row->content == text;
        store_builtin_prompt_cache_row(paths, record, url, text, now);
        outcome[std::string(record.id)].updated = !unchanged;
    }

    if (active && !outcome[std::string(active->id)].error && is_resyncable_file(home, *active_file)) {
        std::string text = resolve_builtin_template_content(paths, hosts, *active).text;
        if (sha256_file_hex(*active_file) != sha256_hex(text)) {
            create_backup(paths, home, "refresh-builtin-prompt", {}, true);
            write_file_atomic(*active_file, text);
            outcome[std::string(active->id)].synced = true;
        }
    }
    return build_builtin_prompt_status(paths, hosts, home, outcome);
}

}  // namespace hl
