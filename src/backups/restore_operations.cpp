#include "backups/backup_operations.h"

#include <fmt/core.h>

#include "backups/backup_manifest.h"
#include "backups/backup_restore.h"
#include "backups/backup_store.h"
#include "backups/backup_verify.h"
#include "backups/create_backup.h"
#include "engine/engine.h"
#include "providers/codex_state.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "util/json_text.h"
#include "util/json_fields.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

// The external paths of a record that a safety snapshot must cover: every absolute source, then
// every absolute path that was missing.
std::vector<fs::path> safety_list(const Json& record) {
    std::vector<fs::path> paths;
    for (const Json& entry : record_array(record, "externalFiles")) {
        if (!entry.is_object()) continue;
        if (auto source = absolute_path_text(entry.value("source", Json()))) paths.push_back(std::move(*source));
    }
    for (const Json& missing : record_array(record, "externalMissing")) {
        if (auto path = absolute_path_text(missing)) paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace

Json restore_backup(Engine& engine, const Json& arguments) {
    const OpenedBackup opened = open_backup(engine.paths, arguments);
    verify_backup_manifest(engine.paths, opened.record);
    const fs::path codex_home = resolve_backup_config_dir(engine.paths, opened.record, string_member(arguments, "configDir"));

    const Json safety = create_backup(engine.paths, codex_home, "pre-restore", safety_list(opened.record), false);
    try {
        restore_backup_files(engine.paths, opened.directory, opened.record, codex_home);
    } catch (const AppError& failure) {
        try {
            const fs::path safety_directory = engine.paths.backups_dir / safety.at("id").get<std::string>();
            restore_backup_files(engine.paths, safety_directory, safety, codex_home);
        } catch (const AppError& rollback) {
            throw AppError::message(fmt::format("backup restore failed ({}); rollback also failed ({})",
                                                failure.text(), rollback.text()));
        }
        throw AppError::message(
            fmt::format("backup restore failed and was rolled back: {}", failure.text()));
    }
    prune_backups(engine.paths);
    return read_codex_state(engine.paths, codex_home);
}

Json restore_backup_file(Engine& engine, const Json& arguments) {
    const OpenedBackup opened = open_backup(engine.paths, arguments);
    verify_backup_manifest(engine.paths, opened.record);

    const std::string name = backup_file_name_of(std::string(text_key(arguments, "fileName")));
    bool listed = false;
    for (const Json& element : record_array(opened.record, "files")) {
        if (element.is_string() && element.get_ref<const std::string&>() == name) listed = true;
    }
    if (!listed) throw AppError::message("backup file not found");

    const fs::path codex_home = resolve_backup_config_dir(engine.paths, opened.record, string_member(arguments, "configDir"));
    const std::string bytes = read_backup_file(opened.directory, opened.record, name);
    create_backup(engine.paths, codex_home, "pre-single-file-restore", {}, false);
    write_file_atomic(codex_home / name, bytes, managed_file_permissions(name));
    prune_backups(engine.paths);
    return read_codex_state(engine.paths, codex_home);
}

}  // namespace hl
