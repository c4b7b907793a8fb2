#pragma once
// Rewriting the provider recorded on Codex's stored sessions, in its databases and rollout files, all
// or nothing.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sessions/session_scan.h"

namespace hl {

struct AppPaths;

struct SessionSelection {
    bool every_session = true;
    std::set<std::string> ids;  // when not every session
    std::set<std::string> excluded;  // left alone either way
};

// A rollout file a sync may touch: its native path text (links resolved), the text Codex recorded for
// it where no record names it by that own path (else empty), and the first thread whose log it is,
// where a row names one. Texts, not parsed paths: a path keeps each of its components too, and a sync
// holds ten thousand.
struct RolloutFile {
    std::string path;
    std::string recorded;
    std::optional<std::string> thread;
};

// The rollout files a sync may touch: existing regular files inside the Codex home, each once, in path
// order. Paths that exist but are anything else are left alone and described in `refused`; missing
// ones are passed over.
struct RolloutPaths {
    std::vector<RolloutFile> files;
    std::vector<std::string> refused;
    std::set<std::string> refused_threads;  // the threads whose file is refused
};
RolloutPaths collect_rollout_paths(const std::vector<ThreadRollout>& threads, const std::filesystem::path& codex_home);

// Checks a target provider before anything is locked: "target provider is required" when empty, and
// refuses one with control characters or longer than 256 bytes.
void check_target_provider(std::string_view target);

// Locks the Codex home, settles a sync a crash left unfinished (what that left alone opens `errors`),
// scans, snapshots every state database and affected rollout file, records the rows and files it is
// about to change, updates the databases, rewrites the rollout files. When a step fails, the rows go
// back one by one where they still hold the target and the rollout files come back from the snapshot
// ("session sync failed and was rolled back: {}"); when that fails too, the record stays for the next
// start to finish the sync ("session sync failed: {}; it could not be rolled back ({}) and is finished
// at the next start"). A Codex folder that can't be listed fails the sync, naming it.
struct SyncResult {
    long long changed_database_rows = 0;
    std::vector<std::string> changed_rollout_files;  // as the databases name them
    std::vector<std::string> errors;                 // what was left alone, and why
};
SyncResult sync_session_providers(const AppPaths& paths, const std::filesystem::path& codex_home, const std::string& target,
                            const SessionSelection& selection);

}  // namespace hl
