#pragma once
// Codex reads config.toml and auth.json as a pair: a new config.toml with the old auth.json sends one
// provider's key to another provider's host. Each file is replaced atomically, but a crash between the
// two replacements (or between them and the database commit) would leave such a mix, so a change of
// the pair is recorded durably before its first file is replaced and settled after a crash.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/app_error.h"
#include "util/json.h"

namespace hl {

struct AppPaths;

// The SHA-256 of each file of the pair, or nothing for a file that is (or will be) absent.
struct PairDigests {
    std::optional<std::string> config;
    std::optional<std::string> auth;
    bool operator==(const PairDigests&) const = default;
};

// The SHA-256 of the regular file at `path` (links followed), nothing when there is none; the Io error
// when it is there but can't be read.
std::optional<std::string> file_digest_at(const std::filesystem::path& path);

// The pair as it is now in `codex_home`.
PairDigests current_pair_digests(const std::filesystem::path& codex_home);
// The pair as the given contents would make it.
PairDigests pair_digests_of(const std::optional<std::string>& config, const std::optional<std::string>& auth);

// One more file a change writes besides the pair, by its name in the Codex home.
struct ChangedFile {
    std::string name;
    std::optional<std::string> before;
    std::optional<std::string> after;
    // The change takes the file away for a moment on its way (auth.json, while config.toml changes host):
    // found missing, it is still the change's own.
    bool absent_between = false;
};

// A file besides the managed ones that a change writes (a restore's copies of Codex's session databases
// and logs), by its path. A database is compared by what it holds: SQLite rewrites its pages and
// journal as it likes.
struct ChangedExternal {
    std::filesystem::path path;
    bool database = false;
    std::optional<std::string> before;
    std::optional<std::string> after;
};

// The digest an external is compared by: of a database's content, or of the file's bytes (also for a
// database's path that holds something else now); nothing when there is none. The error when it is there
// but can't be read.
std::optional<std::string> external_digest_at(const AppPaths& paths, const std::filesystem::path& path, bool database);

struct ConfigChange {
    std::string operation;
    std::filesystem::path codex_home;
    std::string snapshot_id;  // the backup taken just before: the state a crash is undone to
    PairDigests before;
    PairDigests after;
    // Set when the change also commits a database transaction marked with it
    // (record_config_change_commit): the change is done exactly when that transaction committed.
    std::string commit_token;
    // False for a change that writes files it does not list: it is never taken as done after a crash,
    // since those can't be checked, and the snapshot's external files are put back whole. Only records
    // of earlier versions say so; a restore lists its external files now.
    bool all_files_listed = true;
    std::vector<ChangedFile> other_files;
    // Where Codex sends the API key of the auth.json the change writes, under the config.toml it writes
    // beside it. A settle that keeps a config.toml beside that auth.json takes the key out when the kept
    // file would send it elsewhere. Nothing when the change does not say (its auth.json is then judged
    // only while it holds the earlier bytes, beside the snapshot's config.toml).
    std::optional<std::string> key_origin;
    std::vector<ChangedExternal> externals;
    // The pair's writes take auth.json away for a moment (pair_writes_take_auth_away).
    bool auth_absent_between = false;
};

// The record of one change in progress, written durably on construction. finish() removes it once the
// change is complete or wholly undone; a record left behind is settled by settle_unfinished_change.
class ConfigChangeIntent {
public:
    ConfigChangeIntent(const AppPaths& paths, const ConfigChange& change);
    ConfigChangeIntent(const ConfigChangeIntent&) = delete;
    ConfigChangeIntent& operator=(const ConfigChangeIntent&) = delete;

    // The record goes. A failure to remove it is dropped where the record left behind is settled as done
    // (committed, or every file holding what the change left); for a change with files it does not list,
    // which a settle undoes, it is the error, saying so.
    void finish();
    // After a failed change: settles it at once (the writer has usually put the files back already, and
    // then only the record goes). Gives why it could not, while the record waits for a later start.
    [[nodiscard]] std::optional<std::string> abandon() noexcept;
    // Whether the last settle found the change done (every file in place, or committed).
    bool found_done() const { return found_done_; }
    // The failure of the change, saying where the files stand when they could not be put back yet.
    [[nodiscard]] AppError failed(const AppError& failure) noexcept;

private:
    const AppPaths& paths_;
    std::filesystem::path record_path_;
    std::filesystem::path codex_home_;
    std::string operation_;
    bool all_files_listed_ = true;
    bool auth_absent_between_ = false;
    bool found_done_ = false;
};

// A failure after a change is complete (reading its answer, pruning backups): it says the change stands,
// "the provider switch is complete, but {text}".
AppError failure_after_complete_change(std::string_view operation, const AppError& failure);

// Resolves a change that a crash left unfinished: a committed (or, for a change without a database
// part, a completed) change is kept; otherwise each file that still holds exactly what the change left
// is put back from its snapshot, the pair in the order of key_safe_pair_writes, and one written since by
// Codex or the user is kept and named in the notes (interrupted_change_notes). Whichever files were
// kept, an API key in auth.json that the config.toml beside it would send to another host than the one
// it was written for is taken out, and the note says so; a ChatGPT login stays. Mutating operations call
// it first, under the operation locks. Throws when the record, the snapshot or a file can't be read or
// put back now, or the record holds nothing it can act on; the record then stays.
void settle_unfinished_change(const AppPaths& paths);

// The same, saying whether the change was found done (and so kept) before any later step failed.
void settle_recorded_change(const AppPaths& paths, bool& done);

// The message of a change that a settle could not undo, or whose record can't be read, while the record
// waits; nothing otherwise.
std::optional<std::string> unsettled_change_problem(const AppPaths& paths);

// The backup an unfinished change would be undone from, if one is waiting; the error when its record
// can't be read now. Pruning keeps it.
std::optional<std::string> unfinished_change_snapshot(const AppPaths& paths);

// What settles kept that was written after an interruption, until a change of that Codex home finishes
// after an answer has carried them.
std::vector<std::string> interrupted_change_notes(const AppPaths& paths);

// The notes of `codex_home` that no answer has carried yet, now marked as carried: each is answered once.
// Call under the instance lock. Nothing when they can't be read or marked now: a later answer gives them.
std::vector<std::string> take_unanswered_change_notes(const AppPaths& paths, const std::filesystem::path& codex_home);

// Start-up: settles what a crash left (failures are dropped, the next mutating operation tries again)
// and removes the temporary files of interrupted writes beside the Codex home's managed files.
void tidy_after_start(const AppPaths& paths);

}  // namespace hl
