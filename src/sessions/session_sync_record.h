#pragma once
// A provider sync changes the rows of Codex's databases and then its rollout files: a crash between the
// two would leave the sessions on two providers with nothing reporting it. The sync is recorded durably
// before its first change and, when a crash leaves it unfinished, put back from its snapshot at the
// next start, with the temporary copies of the interrupted rewrite removed.

#include <filesystem>
#include <span>
#include <string>

namespace hl {

struct AppPaths;

class SessionSyncRecord {
public:
    // Written (and flushed) before the sync changes anything.
    SessionSyncRecord(const AppPaths& paths, const std::filesystem::path& codex_home, const std::string& snapshot_id,
                      std::span<const std::filesystem::path> rollouts);
    SessionSyncRecord(const SessionSyncRecord&) = delete;
    SessionSyncRecord& operator=(const SessionSyncRecord&) = delete;

    // The sync is complete, or wholly put back.
    void finish();

private:
    std::filesystem::path record_path_;
};

// Puts back a sync a crash left unfinished and removes its temporaries. Throws when the files can't be
// put back; the record then stays for the next try.
void settle_unfinished_session_sync(const AppPaths& paths);

}  // namespace hl
