#pragma once
// Setting the provider recorded in a rollout file (Codex's JSON-lines log of one session).

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hl {

// The rewritten text of one line (no terminator), or nothing when the line stays as it is.
std::optional<std::string> rewrite_rollout_line(std::string_view line, std::string_view target);

// Rewrites every line of the file that records another provider; other lines keep their bytes, and a
// rewritten line that came out shorter is padded with spaces to its old length (Codex indexes the file by
// byte offsets; a longer one moves the offsets after it, see docs/codex-cli-facts.md). The
// file is replaced (through a temporary sibling, renamed over it) only when a line changed, so an
// unaffected file keeps its bytes and modification time. A file that changes while it is read (Codex
// appending to a running session) is read again from its new content. Whether the file changed; a
// path that is not a regular file changes nothing. Io errors, also for a line that is not UTF-8; the
// temporary file never stays behind.
[[nodiscard]] bool rewrite_rollout_file(const std::filesystem::path& path, std::string_view target);

// Rewrites many files as rewrite_rollout_file does one, but writes the changed copies of a batch of
// files first and puts them on the disk together (one flush of the file system per batch, not one per
// file) before each is renamed into place; a file that changed meanwhile is rewritten on its own. The
// files that changed, in the given order. Io errors; no temporary file stays behind, and files
// replaced before a failure stay replaced (the caller rolls back).
std::vector<std::filesystem::path> rewrite_rollout_files(std::span<const std::filesystem::path> paths,
                                                         std::string_view target);

// A file a rewrite replaced (its native path text), with the SHA-256 of the bytes it left there and the
// size of the file it replaced (Codex only appends: a size other than an earlier copy's means Codex
// wrote since that copy).
struct RewrittenRollout {
    std::string path;
    std::string sha256;
    off_t replaced_size = 0;
};

// The same, adding each file to `replaced` as soon as it is replaced: a caller that catches a failure
// knows which files the rewrite changed, and puts one back only where it still holds those bytes.
void rewrite_rollout_files(std::span<const std::filesystem::path> paths, std::string_view target,
                           std::vector<RewrittenRollout>& replaced);

// The files that rewriting would change, in the given order. Each is read only up to its first line
// that would change (a session's first line, as a rule). A line that is not UTF-8 counts, so that the
// rewrite meets it and reports it. A path that is not a regular file needs nothing. Io errors.
[[nodiscard]] std::vector<std::filesystem::path> rollout_files_needing_rewrite(
    const std::vector<std::filesystem::path>& paths, std::string_view target);

// The same for one file.
[[nodiscard]] bool rollout_file_needs_rewrite(const std::filesystem::path& path, std::string_view target);

// The same, calling `before_replace` once per attempt after the copy is complete and before the file is
// checked for changes and replaced; lets tests change the file at exactly that point.
[[nodiscard]] bool rewrite_rollout_file_observed(const std::filesystem::path& path, std::string_view target,
                                                 const std::function<void()>& before_replace);

// The temporary sibling's name: the text after the last dot (a leading dot does not count) replaced
// by `digits`, then ".tmp".
std::string rollout_temporary_name(std::string_view file_name, std::string_view digits);

// Removes the temporary siblings a killed rewrite of `rollout` left (rollout_temporary_name with 32 hex
// digits); anything else in the folder stays. Failures are ignored: the next sweep tries again.
void remove_rollout_temporaries(const std::filesystem::path& rollout);

}  // namespace hl
