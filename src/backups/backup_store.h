#pragma once
// Finding backups, listing them and keeping their number per Codex home within the limit.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backups/backup_record.h"

namespace hl {

struct AppPaths;

struct OpenedBackup {
    std::filesystem::path directory;
    BackupRecord record;
};

// The backup named `backup_id`; "backup not found" for a name that is not a bare directory name, or a
// directory without a readable object record whose `id` names it (verification and restore must read
// the directory they were given). A directory named as a backup id whose record can't be read is said
// as such: "backup {id} can't be read: {why}. It is kept as it is in {directory}; ...".
OpenedBackup open_backup(const AppPaths& paths, std::string_view backup_id);

// The retention limit kept under `backupLimit` in state.json (1..200, default 20).
long long backup_retention_limit(const AppPaths& paths);

// The backup records, newest first; only those of `target` when it is given. A directory named as a
// backup id whose record can't be read is listed under every filter, last, with its `id`, why in
// `unreadable`, and every other member empty.
std::vector<BackupRecord> list_backup_records(const AppPaths& paths, const std::optional<std::filesystem::path>& target);

// Stores the requested limit (default 20, clamped to 1..200) in state.json and prunes; gives the limit.
// A failure once the limit is stored says "the backup limit change is complete, but ...".
long long store_backup_limit(const AppPaths& paths, std::optional<long long> requested);

// Removes what a crash or a failure left of work on backups: snapshots still under their staging name
// and backups on their way out. Only under the operation locks, where no snapshot is being taken. A
// backup directory is never removed for a missing or damaged record.
void remove_interrupted_backup_work(const AppPaths& paths);

// Keeps the newest `limit` backups of each Codex home (by their sealed `createdAt`) and deletes the
// rest, with what earlier removals left. A directory without a readable record stays. The backups named in `keep` (the one just
// taken or just restored) stay whatever their age. Gives "{n} backups over the limit of {limit} could
// not be removed ({reason})" where some stay listed, for the caller to say.
[[nodiscard]] std::optional<std::string> prune_backups(const AppPaths& paths, const std::vector<std::string>& keep = {});


}  // namespace hl
