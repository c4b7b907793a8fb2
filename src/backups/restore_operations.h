#pragma once
// The operations that write a backup back: whole, or one managed file.

#include "util/json.h"

namespace hl {

class Engine;

// {backupId, configDir?}: a safety snapshot, the restore, and a rollback from the snapshot on failure.
Json restore_backup(Engine& engine, const Json& arguments);
// {backupId, fileName, configDir?}: one managed file, after a safety snapshot.
Json restore_backup_file(Engine& engine, const Json& arguments);

}  // namespace hl
