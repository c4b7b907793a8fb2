#include "prompts/builtin_prompt_refresh.h"

#include <fmt/core.h>

#include <future>
#include <optional>
#include <set>
#include <system_error>

#include "backups/create_backup.h"
#include "engine/engine_settings.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "prompts/builtin_prompt_cache.h"
#include "prompts/builtin_prompt_status.h"
#include "prompts/builtin_prompt_texts.h"
#include "prompts/builtin_templates.h"
#include "prompts/instruction_file.h"
#include "prompts/remote_template.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/hashing.h"
#include "util/text.h"

namespace hl {
namespace {

constexpr const char* kAccept = "text/markdown, application/zip, application/octet-stream";

std::string seconds_text(std::chrono::milliseconds wait) {
    return fmt::format("{:g} s", static_cast<double>(wait.count()) / 1000.0);
}

// The text of one template's source, or the error that template reports.
std::string download_template(const RemoteHosts& hosts, const HttpClient& client, const BuiltinTemplate& record,
                              const std::string& url) {
    const std::string& host = hosts.template_host;
    if (!is_allowed_template_url(url, host)) throw AppError::message("built-in prompt source URL is not allowed");
    HttpRequest request{.url = url,
                        .headers = {{"Accept", kAccept}},
                        .timeout = hosts.template_timeout,
                        .max_body_bytes = kTemplateDownloadLimit,
                        .allow_redirect = [&](std::string_view target) { return is_allowed_template_url(target, host); }};
    HttpResponse response;
    try {
        response = client.send(request);
    } catch (const AppError& error) {
        // The client's fixed texts don't say that the host was too slow.
        if (error.cause() == kHttpTimedOut)
            throw AppError::message(fmt::format("remote prompt download failed: {} (timed out after {})", error.text(),
                                                seconds_text(hosts.template_timeout)));
        throw AppError::message("remote prompt download failed: " + error.text());
    }
    if (response.status < 200 || response.status > 299)
        throw AppError::message("remote prompt returned HTTP " + std::to_string(response.status));
    if (const std::optional<std::string> type = response.header("Content-Type")) refuse_foreign_content_type(*type);
    std::string body = read_body_limited(std::move(response), kTemplateDownloadLimit, "remote prompt download");
    return validate_remote_template(body, record.file_name);
}

struct TemplateDownload {
    std::optional<std::string> text;
    std::string error;
};

TemplateDownload try_download(const RemoteHosts& hosts, const HttpClient& client, const BuiltinTemplate& record) {
    TemplateDownload download;
    try {
        download.text = download_template(hosts, client, record, builtin_template_download_url(hosts, record));
    } catch (const AppError& error) {
        download.error = error.text();
    }
    return download;
}

// Every template's download at once, so that a slow host holds the refresh for one time-out, not for
// one per template; in template order. Where no thread can be started, the rest run here in turn.
std::vector<TemplateDownload> download_all(const RemoteHosts& hosts, const HttpClient& client) {
    std::vector<std::future<TemplateDownload>> pending;
    for (const BuiltinTemplate& record : builtin_templates()) {
        const auto run = [&hosts, &client, &record] { return try_download(hosts, client, record); };
        try {
            pending.push_back(std::async(std::launch::async, run));
        } catch (const std::system_error&) {
            pending.push_back(std::async(std::launch::deferred, run));
        }
    }
    std::vector<TemplateDownload> downloads;
    for (std::future<TemplateDownload>& download : pending) downloads.push_back(download.get());
    return downloads;
}

// The texts the template is known by from now on: the new one, the one it replaces and its built-in
// text, so that a home still holding either is brought up to date by its own refresh.
std::set<std::string, std::less<>> texts_known_after(const BuiltinTemplate& record, const BuiltinPromptCacheRow* row,
                                                     const std::string& text) {
    std::set<std::string, std::less<>> digests = {sha256_hex(text), std::string(record.expected_sha256)};
    if (row && !is_blank(row->content)) digests.insert(sha256_hex(row->content));
    return digests;
}

}  // namespace

std::vector<BuiltinPromptStatus> refresh_builtin_templates(const AppPaths& paths, const RemoteHosts& hosts,
                                                           const HttpClient& client, const fs::path& home) {
    const BuiltinPromptCache cache = load_builtin_prompt_cache(paths);
    const ActiveInstruction instruction = read_active_instruction(home);
    const BuiltinTemplate* active = find_active_template(paths, hosts, cache, instruction);

    const std::string now = now_rfc3339();
    BuiltinRefreshOutcome outcome;
    const std::vector<TemplateDownload> downloads = download_all(hosts, client);
    for (std::size_t index = 0; index < downloads.size(); ++index) {
        const BuiltinTemplate& record = builtin_templates()[index];
        const TemplateDownload& download = downloads[index];
        if (!download.text) {
            outcome[std::string(record.id)].error = download.error;
            continue;
        }
        const BuiltinPromptCacheRow* row = cache_row(cache, record.id);
        const bool unchanged = row && row->content == *download.text;
        // Known before the cache moves on: a crash between the two leaves no home's text unknown.
        remember_builtin_text_digests(paths, record.id, texts_known_after(record, row, *download.text));
        store_builtin_prompt_cache_row(paths, record, builtin_template_download_url(hosts, record), *download.text, now);
        outcome[std::string(record.id)].updated = !unchanged;
    }

    // Only the file a template is enabled into: a saved prompt's "external-prompt.md" is the user's text,
    // whatever it holds.
    if (active && !outcome[std::string(active->id)].error && instruction.template_file) {
        std::string text = resolve_builtin_template_content(paths, hosts, *active).text;
        if (sha256_file_hex(*instruction.file) != sha256_hex(text)) {
            create_backup(paths, home, "refresh-builtin-prompt", {}, true);
            write_file_atomic(*instruction.file, text);
            outcome[std::string(active->id)].synced = true;
        }
    }
    return build_builtin_prompt_status(paths, hosts, home, outcome);
}

}  // namespace hl
