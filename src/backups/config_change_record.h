#pragma once
// The record of a change of Codex's files in progress (pending-change.json in the data folder): what
// the change found and what it leaves, file by file, as digests, and the snapshot it is undone from.
// It is written durably before the change's first file is replaced; a settle reads it back after a crash.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The record's file name in the data folder.
inline constexpr std::string_view kChangeRecordName = "pending-change.json";

std::filesystem::path change_record_path(const AppPaths& paths);

// Writes the record of `change` durably (the file and its folder are flushed): it is on disk before any
// change is.
void write_change_record(const AppPaths& paths, const ConfigChange& change);

// A record as read back.
struct RecordedChange {
    std::filesystem::path codex_home;
    std::string operation;
    std::string snapshot_id;
    std::string commit_token;
    bool all_files_listed = true;
    // Every file the change writes in the Codex home, the pair first.
    std::vector<ChangedFile> files;
    std::optional<std::string> key_origin;  // of the auth.json the change writes
    std::vector<ChangedExternal> externals;
    // Why a settle could not undo the change, while the record waits.
    std::optional<std::string> undo_error;
    // The record as it stands, kept whole when a settle notes its problem in it.
    Json as_read;
};

// The record, nothing when there is none. One that is there but can't be read now (a disk error) is kept
// and is the error, since taking it for absent would leave a half-made change as it is. One that never
// can be (garbage, empty, not a record, a folder or a link to nothing in its place) is set aside
// ("pending-change.unreadable-<hex>.json", set_aside_change_records) and counts as none; the Io error
// when it can't be moved.
std::optional<RecordedChange> read_change_record(const AppPaths& paths);

// Keeps `problem` in the record, so the start-up diagnostics can name it while it waits.
void write_change_record_problem(const AppPaths& paths, const RecordedChange& record, const std::string& problem);

// The change as the user knows it, for the message of one that can't be undone.
std::string change_title(std::string_view operation);

// The message of a change that a settle could not undo, or whose record can't be read, while the record
// waits; nothing otherwise.
std::optional<std::string> unsettled_change_problem(const AppPaths& paths);

// One line for each record set aside: where it is, why it can't be read, and what to do.
std::vector<std::string> set_aside_change_records(const AppPaths& paths);

// The backup an unfinished change would be undone from, if one is waiting; the error when its record
// can't be read now. Pruning keeps it.
std::optional<std::string> unfinished_change_snapshot(const AppPaths& paths);

}  // namespace hl
