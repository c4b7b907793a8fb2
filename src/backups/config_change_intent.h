#pragma once
// Codex reads config.toml and auth.json as a pair: a new config.toml with the old auth.json sends one
// provider's key to another provider's host. Each file is replaced atomically, but a crash between the
// two replacements (or between them and the database commit) would leave such a mix, so a change of
// the pair is recorded durably before its first file is replaced and settled after a crash.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace hl {

struct AppPaths;

// The SHA-256 of each file of the pair, or nothing for a file that is (or will be) absent.
struct PairDigests {
    std::optional<std::string> config;
    std::optional<std::string> auth;
    bool operator==(const PairDigests&) const = default;
};

// The pair as it is now in `codex_home`.
PairDigests current_pair_digests(const std::filesystem::path& codex_home);
// The pair as the given contents would make it.
PairDigests pair_digests_of(const std::optional<std::string>& config, const std::optional<std::string>& auth);

struct ConfigChange {
    std::string operation;
    std::filesystem::path codex_home;
    std::string snapshot_id;  // the backup taken just before: the state a crash is undone to
    PairDigests before;
    PairDigests after;
    // Set when the change also commits a database transaction marked with it
    // (record_config_change_commit): the change is done exactly when that transaction committed.
    std::string commit_token;
    // A change that writes more than the pair (a restore) is never taken as done after a crash, since
    // its other files can't be checked; it is undone whole.
    bool pair_only = true;
};

// The record of one change in progress, written durably on construction. finish() removes it once the
// change is complete or wholly undone; a record left behind is settled by settle_unfinished_change.
class ConfigChangeIntent {
public:
    ConfigChangeIntent(const AppPaths& paths, const ConfigChange& change);
    ConfigChangeIntent(const ConfigChangeIntent&) = delete;
    ConfigChangeIntent& operator=(const ConfigChangeIntent&) = delete;

    void finish();
    // After a failed change: settles it at once (the writer has usually put the files back already, and
    // then only the record goes). A failure is dropped; the record then stays for the next operation.
    void abandon() noexcept;

private:
    const AppPaths& paths_;
    std::filesystem::path record_path_;
};

// Resolves a change that a crash left unfinished, so the pair is wholly old or wholly new again:
// a committed (or, for a change without a database part, a completed) change is kept, anything else is
// put back from its snapshot. Mutating operations call it first, under the operation locks. Throws when
// the files can't be put back; the record then stays for the next try.
void settle_unfinished_change(const AppPaths& paths);

// The message of a change that a settle could not undo, while its record waits; nothing otherwise.
std::optional<std::string> unsettled_change_problem(const AppPaths& paths);

// Start-up: settles what a crash left (failures are dropped, the next mutating operation tries again)
// and removes the temporary files of interrupted writes beside the Codex home's managed files.
void tidy_after_start(const AppPaths& paths);

}  // namespace hl
