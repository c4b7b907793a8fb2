#include "backups/backup_restore.h"

#include <fmt/core.h>

#include "backups/backup_manifest.h"
#include "backups/backup_store.h"
#include "backups/backup_verify.h"
#include "backups/create_backup.h"
#include "backups/sqlite_copy.h"
#include "engine/engine.h"
#include "providers/codex_state.h"
#include "util/app_error.h"
#include "util/files.h"
#include "util/json_text.h"
#include "util/validation.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> absolute_path_text(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    fs::path path(value.get_ref<const std::string&>());
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

void create_directories_or_throw(const fs::path& directory) {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) throw AppError::io(error.value());
}

void restore_external_file(const fs::path& record_directory, const Json& entry) {
    const Json backup = entry.is_object() ? entry.value("backup", Json()) : Json();
    const auto relative = backup.is_string() ? is_safe_relative_path(backup.get_ref<const std::string&>()) : std::nullopt;
    if (!relative) throw app_error_message("backup contains an unsafe external path");
    const fs::path copy = record_directory / *relative;

    const auto source = absolute_path_text(entry.is_object() ? entry.value("source", Json()) : Json());
    if (!source) throw app_error_message("backup external destination must be absolute");
    if (!is_regular_file_at(copy)) throw app_error_message("backup external file is missing or unsafe");

    create_directories_or_throw(source->parent_path());
    const std::string bytes = read_file_bytes(copy);
    if (has_sqlite_header(bytes)) {
        copy_sqlite_database(copy, *source);
    } else {
        // Atomic, so a crash leaves the old or the new file and never half of one.
        write_file_atomic(*source, bytes);
    }
}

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

void restore_external_files(const fs::path& backups_dir, const Json& record) {
    const fs::path record_directory = backups_dir / json_string_field(record, "id").value_or("");
    for (const Json& missing : record_array(record, "externalMissing")) {
        if (const auto path = absolute_path_text(missing)) remove_guarded_file(*path);
    }
    for (const Json& entry : record_array(record, "externalFiles")) restore_external_file(record_directory, entry);
}

void restore_backup_files(const Engine& engine, const fs::path& opened_directory, const Json& record,
                          const fs::path& codex_home) {
    const auto names = collect_backup_file_names(record_array(record, "files"));
    for (const std::string_view managed : MANAGED_CONFIG_FILES) {
        // A file the backup did not have is removed again; one that is already gone is fine.
        if (!names.contains(std::string(managed))) remove_guarded_file(codex_home / managed);
    }
    for (const std::string& name : names) {
        write_file_atomic(codex_home / name, read_backup_file(opened_directory, record, name));
    }
    restore_external_files(engine.paths.backups_dir, record);
}

Json restore_backup(Engine& engine, const Json& arguments) {
    const OpenedBackup opened = open_backup(engine, arguments);
    verify_backup_manifest(engine, opened.record);
    const fs::path codex_home = resolve_backup_config_dir(engine, opened.record, config_dir_argument(arguments));

    const Json safety = create_backup(engine, codex_home, "pre-restore", safety_list(opened.record), false);
    try {
        restore_backup_files(engine, opened.directory, opened.record, codex_home);
    } catch (const AppError& failure) {
        try {
            const fs::path safety_directory = engine.paths.backups_dir / safety.at("id").get<std::string>();
            restore_backup_files(engine, safety_directory, safety, codex_home);
        } catch (const AppError& rollback) {
            throw app_error_message(fmt::format("backup restore failed ({}); rollback also failed ({})",
                                                app_error_display(failure), app_error_display(rollback)));
        }
        throw app_error_message(
            fmt::format("backup restore failed and was rolled back: {}", app_error_display(failure)));
    }
    prune_backups(engine);
    return read_codex_state(engine, codex_home);
}

Json restore_backup_file(Engine& engine, const Json& arguments) {
    const OpenedBackup opened = open_backup(engine, arguments);
    verify_backup_manifest(engine, opened.record);

    const std::string name = backup_file_name_of(json_string_field(arguments, "fileName").value_or(""));
    bool listed = false;
    for (const Json& element : record_array(opened.record, "files")) {
        if (element.is_string() && element.get_ref<const std::string&>() == name) listed = true;
    }
    if (!listed) throw app_error_message("backup file not found");

    const fs::path codex_home = resolve_backup_config_dir(engine, opened.record, config_dir_argument(arguments));
    const std::string bytes = read_backup_file(opened.directory, opened.record, name);
    create_backup(engine, codex_home, "pre-single-file-restore", {}, false);
    write_file_atomic(codex_home / name, bytes);
    prune_backups(engine);
    return read_codex_state(engine, codex_home);
}

}  // namespace hl
