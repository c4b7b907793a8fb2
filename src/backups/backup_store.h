#pragma once
// Finding backups, listing them and keeping their number per Codex home within the limit.

#include <filesystem>

#include "util/json.h"

namespace hl {

struct AppPaths;

struct OpenedBackup {
    std::filesystem::path directory;
    Json record;  // always a JSON object
};

// The backup named by the `backupId` argument; "backup not found" for a name that is not a bare
// directory name, a directory without a readable object record, or a record whose `id` names another
// directory (verification and restore must read the directory they were given).
OpenedBackup open_backup(const AppPaths& paths, const Json& arguments);

// The retention limit kept under `backupLimit` in state.json (1..200, default 20).
long long backup_retention_limit(const Json& state);

// Keeps the newest `limit` backup directories of each Codex home and deletes the rest.
void prune_backups(const AppPaths& paths);


}  // namespace hl
