#pragma once
// Rewriting the provider recorded on Codex's stored sessions, in its databases and rollout files, all
// or nothing.

#include <filesystem>
#include <map>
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

// The rollout files a sync may touch: existing regular files inside the Codex home (links resolved),
// each once, in path order, with the path text Codex recorded for each. Paths that exist but are
// anything else are left alone and described in `refused`; missing ones are passed over.
struct RolloutPaths {
    std::vector<std::filesystem::path> files;
    std::map<std::string, std::string> texts;  // by each file's native path text
    std::map<std::string, std::string> owners;  // by each file's native path text: the first thread naming it
    std::vector<std::string> refused;
};
RolloutPaths collect_rollout_paths(const std::vector<ThreadRollout>& threads, const std::filesystem::path& codex_home);

// Checks a target provider before anything is locked: "target provider is required" when empty, and
// refuses one with control characters or longer than 256 bytes.
void check_target_provider(std::string_view target);

// Locks the Codex home, scans, snapshots every state database and affected rollout file, updates the
// databases, rewrites the rollout files, and rolls everything back from the snapshot when a step fails
// ("session sync failed and was rolled back: {}").
struct SyncResult {
    long long changed_database_rows = 0;
    std::vector<std::string> changed_rollout_files;  // as the databases name them
    std::vector<std::string> errors;                 // what was left alone, and why
};
SyncResult sync_session_providers(const AppPaths& paths, const std::filesystem::path& codex_home, const std::string& target,
                            const SessionSelection& selection);

}  // namespace hl
