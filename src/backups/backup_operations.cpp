#include "backups/backup_operations.h"

#include "backups/backup_details.h"
#include "backups/backup_store.h"
#include "backups/backup_verify.h"
#include "engine/engine.h"
#include "util/json_fields.h"

namespace hl {
namespace {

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

Json list_backups(Engine& engine, const Json& arguments) {
    std::optional<std::filesystem::path> target;
    // A present `configDir` of any type narrows the list; a non-text one means the default home.
    if (member(arguments, "configDir") != nullptr)
        target = resolve_codex_home(engine.paths, string_member(arguments, "configDir"));
    return list_backup_records(engine.paths, target);
}

Json set_backup_limit(Engine& engine, const Json& arguments) {
    const Json* limit = member(arguments, "limit");
    return {{"backupLimit", store_backup_limit(engine.paths, limit ? json_int64(*limit) : std::nullopt)}};
}

Json get_backup_details(Engine& engine, const Json& arguments) {
    const OpenedBackup opened = open_backup(engine.paths, text_key(arguments, "backupId"));
    verify_backup_manifest(engine.paths, opened.record);
    return details_json(
        backup_details(opened, resolve_backup_config_dir(engine.paths, opened.record, string_member(arguments, "configDir"))));
}

Json update_backup_note(Engine& engine, const Json& arguments) {
    return set_backup_note(open_backup(engine.paths, text_key(arguments, "backupId")), text_key(arguments, "note"));
}

}  // namespace hl
