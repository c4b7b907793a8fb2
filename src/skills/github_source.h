#pragma once
// Skills from GitHub: the repository text users type, and the download of one branch's archive.

#include <optional>
#include <string>
#include <string_view>

#include "skills/skill_records.h"

namespace hl {

class HttpClient;
struct RemoteHosts;

inline constexpr std::size_t kGithubArchiveLimit = 20'971'520;

// "owner/repo" or "https://{host}/owner/repo", optionally followed by "/tree/{branch}", after trimming
// and dropping trailing ".git" and then "/". A non-blank `branch` wins over the address's; the default
// is "main". Errors: "GitHub repository must be owner/repo or a {host} URL", and "GitHub branch
// contains unsupported characters" for a branch that could leave the archive path.
SkillSource parse_github_repository(std::string_view text, const std::optional<std::string>& branch,
                                    std::string_view github_host);

// The archive address of a source, also one read from a provenance file: its values are checked as
// typed ones are, so a stored file can't point the download elsewhere.
std::string github_archive_url(const SkillSource& source, std::string_view github_host);

// The branch archive's bytes. Errors: those of github_archive_url; "GitHub download failed: {client
// error}" without a response; "GitHub returned HTTP {code} {reason}" for a status outside 2xx;
// "GitHub archive is too large" over 20 MiB; the Io error when the body breaks off.
std::string download_github_archive(const HttpClient& client, const RemoteHosts& hosts, const SkillSource& source);

}  // namespace hl
