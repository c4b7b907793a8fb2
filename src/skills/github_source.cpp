/*
 * Turns the repository text a user types into an owner, repo and branch, builds the https archive
 * address of such a source, and downloads that archive through the HTTP client. Every name goes
 * into the URL path unencoded, so it is checked when parsed and again when the address is built; a
 * failing check throws an AppError instead of yielding an address.
 */
#include "skills/github_source.h"

#include <algorithm>

#include "engine/engine_settings.h"
#include "platform/http_client.h"
#include "util/app_error.h"
#include "util/ascii.h"
#include "util/text.h"

namespace hl {
namespace {

bool is_name_char(char c) { return is_ascii_alnum(c) || c == '_' || c == '.' || c == '-'; }

bool is_name(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_name_char);
}

// Owner and repository names go into the address's path as they are: "." and ".." would move it.
bool is_path_name(std::string_view text) { return is_name(text) && text != "." && text != ".."; }

// A branch is put into the path unencoded, so it may only hold characters that stand for themselves
// in a URL path, and its "/"-separated parts must be plain names.
bool is_safe_branch(std::string_view branch) {
    // Each of these characters stands for itself in a URL path: "feature/x-1" passes, while "a b"
    // or "a?b" fails in the loop below.
    static constexpr std::string_view kPunctuation = "-._!$&'()+,;=@/";
    if (branch.empty()) return false;
    for (char c : branch)
        if (!is_ascii_alnum(c) && kPunctuation.find(c) == std::string_view::npos) return false;
    // Splitting on '/' refuses "a//b", "/a", "a/" and "a/../b", because each yields an empty part
    // or a dot part.
    for (std::string_view rest = branch;;) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

[[noreturn]] void bad_repository(std::string_view host) {
    throw AppError::message("GitHub repository must be owner/repo or a " + std::string(host) + " URL");
}

void check_branch(std::string_view branch) {
    if (!is_safe_branch(branch)) throw AppError::message("GitHub branch contains unsupported characters");
}

// Takes a name of is_name_char characters off the front of `rest`.
std::string_view take_name(std::string_view& rest) {
    std::size_t length = 0;
    while (length < rest.size() && is_name_char(rest[length])) ++length;
    std::string_view name = rest.substr(0, length);
    rest.remove_prefix(length);
    return name;
}

}  // namespace


SkillSource parse_github_repository(std::string_view text, const std::optional<std::string>& branch,
                                    std::string_view github_host) {
    std::string_view rest = trim_unicode(text);
    while (rest.ends_with(".git")) rest.remove_suffix(4);
    while (rest.ends_with('/')) rest.remove_suffix(1);

    // Only the configured host's prefix is stripped; any other address keeps its scheme, take_name
    // stops at its ':', and the owner check refuses it.
    for (std::string_view scheme : {"https://", "http://"}) {
        const std::string prefix = std::string(scheme) + std::string(github_host) + "/";
        if (rest.starts_with(prefix)) {
            rest.remove_prefix(prefix.size());
            break;
        }
    }
    SkillSource source;
    // The text must be owner/repo, optionally followed by /tree/{branch} with a one-part branch:
    // "o/r/tree/dev" gives "dev", while "o/r/tree/a/b" is refused.
    source.owner = take_name(rest);
    if (source.owner.empty() || !rest.starts_with('/')) bad_repository(github_host);
    rest.remove_prefix(1);
    source.repo = take_name(rest);
    if (source.repo.empty()) bad_repository(github_host);
    std::string_view address_branch;
    if (!rest.empty()) {
        if (!rest.starts_with("/tree/")) bad_repository(github_host);
        address_branch = rest.substr(6);
        if (address_branch.empty() || address_branch.find('/') != std::string_view::npos) bad_repository(github_host);
    }
    // take_name accepts "." and "..", so those are refused here, once both names are known.
    if (!is_path_name(source.owner) || !is_path_name(source.repo)) bad_repository(github_host);

    // An explicit branch counts only when it is not blank, and it may have several parts, unlike
    // the one taken from the address.
    if (branch && !is_blank(*branch))
        source.branch = *branch;
    else if (!address_branch.empty())
        source.branch = address_branch;
    else
        source.branch = "main";
    check_branch(source.branch);
    return source;
}

std::string github_archive_url(const SkillSource& source, std::string_view github_host) {
    const std::string_view owner = source.owner;
    const std::string_view repo = source.repo;
    const std::string_view branch = source.branch;
    // The parse checks run again on each part, so the URL stays under
    // /owner/repo/archive/refs/heads/.
    if (!is_path_name(owner) || !is_path_name(repo)) bad_repository(github_host);
    check_branch(branch);
    return "https://" + std::string(github_host) + "/" + std::string(owner) + "/" + std::string(repo) +
           "/archive/refs/heads/" + std::string(branch) + ".zip";
}

std::string download_github_archive(const HttpClient& client, const RemoteHosts& hosts, const SkillSource& source) {
    HttpRequest request{.url = github_archive_url(source, hosts.github_host),
                        .timeout = hosts.github_timeout,
                        .max_body_bytes = kGithubArchiveLimit,
                        .keep_body_errors = true};
    HttpResponse response;
    try {
        response = client.send(request);
    } catch (const AppError& error) {
        throw AppError::message("GitHub download failed: " + error.text());
    }
    if (response.status < 200 || response.status > 299) {
        // The standard reason phrase is preferred, with the server's own as a fallback: 404 gives
        // "GitHub returned HTTP 404 Not Found". With neither, the message ends at the number.
        std::string reason(canonical_reason(response.status));
        if (reason.empty()) reason = response.reason;
        throw AppError::message("GitHub returned HTTP " + std::to_string(response.status) +
                                (reason.empty() ? "" : " " + reason));
    }
    return read_body_limited(std::move(response), kGithubArchiveLimit, "GitHub archive");
}

}  // namespace hl
