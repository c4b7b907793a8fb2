#pragma once
// The backup operations of the operation table (backup_operations.cpp unless named).

#include "backups/backup_operation_args.h"
#include "util/json.h"

namespace hl {

class Engine;

// Read-only: the backups of the Codex homes, newest first, with the limit.
Json list_backups(Engine& engine, const ListBackupsArgs& arguments);
// Locked: {limit}, then pruning.
Json set_backup_limit(Engine& engine, const SetBackupLimitArgs& arguments);
// Read-only: one backup compared with the live Codex home.
Json get_backup_details(Engine& engine, const GetBackupDetailsArgs& arguments);
// Locked: {backupId, note}.
Json update_backup_note(Engine& engine, const UpdateBackupNoteArgs& arguments);
// Locked (restore_operations.cpp): {backupId, configDir?}: a safety snapshot, the restore, and a rollback
// from the snapshot on failure.
Json restore_backup(Engine& engine, const RestoreBackupArgs& arguments);
// Locked (restore_operations.cpp): {backupId, fileName, configDir?}: one managed file, after a safety snapshot.
Json restore_backup_file(Engine& engine, const RestoreBackupFileArgs& arguments);

}  // namespace hl
