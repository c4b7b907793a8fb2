#pragma once
// A provider sync changes the rows of Codex's databases and then its rollout files: a crash between the
// two would leave the sessions on two providers with nothing reporting it. The sync records durably,
// before its first change, each row it is about to change with the value it found there, and each
// rollout file with the hash of the bytes it leaves there until that file's rewrite. The next start
// finishes the sync forward, row by row and file by file, and only where a row or file still holds
// what the sync left: Codex keeps running after the program dies, so a thread or turn it added since,
// a row it changed and a thread it is writing now are never touched.

#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace hl {

struct AppPaths;

// A row the sync changes: its thread and the provider it found (none for NULL).
struct SyncedRow {
    std::string id;
    std::optional<std::string> found;
};

struct SyncedDatabase {
    std::filesystem::path path;
    std::vector<SyncedRow> rows;
};

// A rollout file to rewrite (its native path text: a parsed path keeps each of its components too, and
// a sync holds ten thousand), the thread whose log it is, and the SHA-256 of its bytes as the sync
// found them (none when the snapshot could not copy it).
struct SyncedRollout {
    std::string path;
    std::optional<std::string> thread;
    std::optional<std::string> sha256;
};

struct SessionSyncPlan {
    std::filesystem::path codex_home;
    std::string snapshot_id;
    std::string target;
    std::vector<SyncedDatabase> databases;
    std::vector<SyncedRollout> rollouts;
};

class SessionSyncRecord {
public:
    // Written (and flushed) before the sync changes anything.
    SessionSyncRecord(const AppPaths& paths, const SessionSyncPlan& plan);
    SessionSyncRecord(const SessionSyncRecord&) = delete;
    SessionSyncRecord& operator=(const SessionSyncRecord&) = delete;

    // The sync is complete, or wholly put back.
    void finish();

private:
    std::filesystem::path record_path_;
};

// Whether Codex is writing the thread now: it holds an exclusive flock on
// <codex home>/thread-writer-locks/<id>.lock during a turn. A missing lock file is not created.
bool thread_is_being_written(const std::filesystem::path& codex_home, const std::string& id);

// Whether what settling left alone is kept in the record for diagnostics (at start) or only answered
// (a sync, which names it in its own answer).
enum class SettledNotes { Keep, Answer };

// Finishes a sync a crash left unfinished and removes its temporaries. What it left as it was, and
// why: a thread Codex is writing, a row or rollout changed since, a file that could not be rewritten.
// A record that exists but can't be read now (a disk error) is kept and named in the error thrown ("the
// record of an interrupted session sync can't be read; kept: ..."), which stops the next sync too;
// the record also stays when a database can't be opened. One that never can be (garbage, empty, a folder
// or a link to nothing in its place) is set aside ("pending-session-sync.unreadable-<hex>.json") and the
// sync goes on; the Io error when it can't be moved.
std::vector<std::string> settle_unfinished_session_sync(const AppPaths& paths, SettledNotes keep);

// Puts the plan's rows back to the provider the sync found, where they still hold its target: the
// rollback of a sync that failed while it ran. The rows of `kept` threads stay, with their rollouts
// the rollback could not put back. Sqlite errors.
void put_back_synced_rows(const SessionSyncPlan& plan, const std::set<std::string>& kept);

// One line for each record set aside: where it is, why it can't be read, and what to do.
std::vector<std::string> set_aside_session_sync_records(const AppPaths& paths);

// What start-up diagnostics say about an interrupted sync: nothing when none is recorded, else why it
// is still recorded or what settling it left alone.
std::optional<std::string> unsettled_session_sync_problem(const AppPaths& paths);

}  // namespace hl
