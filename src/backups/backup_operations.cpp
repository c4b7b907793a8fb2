/*
 * Handlers the engine calls for backup requests, turning their arguments into calls to the backup
 * store and details code, and results into JSON. get_backup_details runs verify_backup_manifest on
 * the opened record before any live file is compared.
 */
#include "backups/backup_operations.h"

#include "backups/backup_details.h"
#include "backups/backup_store.h"
#include "backups/backup_verify.h"
#include "engine/engine.h"

namespace hl {
namespace {

// Each file's members are written in key order. currentHash is null when the live file is not a
// regular file.
Json details_json(const BackupDetails& details) {
    Json files = Json::array();
    for (const BackupFileDetail& file : details.files) {
        files.push_back({
            {"backupHash", file.backup_hash},
            {"changed", file.changed},
            {"currentHash", file.current_hash ? Json(*file.current_hash) : Json(nullptr)},
            {"diff", file.diff},
            {"name", file.name},
        });
    }
    return {{"files", std::move(files)}, {"metadata", details.record}};
}

}  // namespace

Json list_backups(Engine& engine, const ListBackupsArgs& arguments) {
    std::optional<std::filesystem::path> target;
    // A present `configDir` narrows the list; null means the default home.
    if (arguments.config_dir) target = codex_home_path(engine.paths, *arguments.config_dir);
    return list_backup_records(engine.paths, target);
}

Json set_backup_limit(Engine& engine, const SetBackupLimitArgs& arguments) {
    // Replies with whatever store_backup_limit gives back, under "backupLimit".
    return {{"backupLimit", store_backup_limit(engine.paths, arguments.limit)}};
}

Json get_backup_details(Engine& engine, const GetBackupDetailsArgs& arguments) {
    // The record is verified before any file is read or hashed.
    const OpenedBackup opened = open_backup(engine.paths, arguments.backup_id);
    verify_backup_manifest(engine.paths, opened.record);
    return details_json(
        backup_details(opened, resolve_backup_config_dir(engine.paths, opened.record, arguments.config_dir)));
}

Json update_backup_note(Engine& engine, const UpdateBackupNoteArgs& arguments) {
    // The returned record converts to Json, so the reply is the whole updated record.
    return set_backup_note(open_backup(engine.paths, arguments.backup_id), arguments.note);
}

}  // namespace hl
