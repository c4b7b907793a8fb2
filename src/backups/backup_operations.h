#pragma once
// The backup operations of the operation table.

#include "util/json.h"

namespace hl {

class Engine;

// Read-only, backup_store.cpp: the backups of the Codex homes, newest first, with the limit.
Json list_backups(Engine& engine, const Json& arguments);
// Locked, backup_store.cpp: {limit}, then pruning.
Json set_backup_limit(Engine& engine, const Json& arguments);
// Read-only, backup_details.cpp: one backup compared with the live Codex home.
Json get_backup_details(Engine& engine, const Json& arguments);
// Locked, backup_details.cpp: {backupId, note}.
Json update_backup_note(Engine& engine, const Json& arguments);
// Locked, restore_operations.cpp: {backupId, configDir?}: a safety snapshot, the restore, and a rollback
// from the snapshot on failure.
Json restore_backup(Engine& engine, const Json& arguments);
// Locked, restore_operations.cpp: {backupId, fileName, configDir?}: one managed file, after a safety snapshot.
Json restore_backup_file(Engine& engine, const Json& arguments);

}  // namespace hl
