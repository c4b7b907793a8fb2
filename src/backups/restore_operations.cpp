#include "backups/backup_operations.h"

#include <fmt/core.h>

#include <algorithm>

#include "backups/auth_key_origin.h"
#include "backups/backup_manifest.h"
#include "backups/backup_restore.h"
#include "backups/backup_store.h"
#include "backups/backup_verify.h"
#include "backups/config_change_intent.h"
#include "backups/pair_write_order.h"
#include "backups/create_backup.h"
#include "engine/engine.h"
#include "providers/codex_state.h"
#include "util/app_error.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "storage/sqlite_copy.h"
#include "util/path_names.h"
#include "util/json_text.h"
#include "codex_daemon/daemon_refresh.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

// The external paths of a record that a safety snapshot must cover: every absolute source, then
// every absolute path that was missing.
std::vector<std::string> safety_list(const BackupRecord& record) {
    std::vector<std::string> paths;
    for (const ExternalCopy& entry : record.external_files) {
        if (auto source = absolute_path_text(entry.source)) paths.push_back(source->native());
    }
    for (const std::string& missing : record.external_missing) {
        if (auto path = absolute_path_text(missing)) paths.push_back(path->native());
    }
    return paths;
}

// The pair as the backup would leave it.
PairTexts pair_in_backup(const OpenedBackup& opened) {
    const auto names = collect_backup_file_names(opened.record.files);
    const auto bytes_of = [&](const char* name) -> std::optional<std::string> {
        if (!names.contains(name)) return std::nullopt;
        return read_backup_file(opened.directory, opened.record, name);
    };
    return {bytes_of("config.toml"), bytes_of("auth.json")};
}

PairTexts pair_now(const fs::path& codex_home) {
    return {keep_file_bytes(codex_home / "config.toml"), keep_file_bytes(codex_home / "auth.json")};
}

// One file of the pair restored beside the other as it is now: the pair it leaves as the one credential
// rule keeps it (the key written for the host of the config.toml it stood beside: the present one
// beside a restored config.toml, the backup's beside a restored auth.json), and what was taken out or
// withheld, said for the user.
struct OneFileRestore {
    SafePair safe;
    std::optional<std::string> key_taken_out;
};

OneFileRestore restore_one_of_pair(const PairTexts& now, const PairTexts& backup, std::string_view name) {
    PairTexts after = now;
    std::optional<std::string> key_home;
    if (name == "config.toml") {
        after.config = backup.config;
        key_home = auth_key_home(now).origin;
    } else {
        after.auth = backup.auth;
        key_home = auth_key_home(backup).origin;
    }
    OneFileRestore restore{keep_credentials_home(after, key_home, now), std::nullopt};
    if (restore.safe.key_taken_out) {
        const std::optional<std::string> sent_to = api_key_origin(after.config.value_or(""));
        restore.key_taken_out = fmt::format("the API key in auth.json was written for {}, but config.toml sends to {}: it was taken out",
                                            key_home.value_or("another host"), sent_to.value_or("a host that can't be told"));
    }
    return restore;
}

// The restored home's state; where the pair changed, a running daemon would keep the key and the
// providers it replaced.
Json state_after_restore(Engine& engine, const fs::path& codex_home, bool pair_changed) {
    Json state = codex_state_answer(engine.paths, codex_home);
    if (pair_changed) state["codexDaemon"] = refresh_codex_daemon(engine, codex_home, true, kPreviousKeyStays);
    return state;
}

// The managed files besides the pair, as they are and as the backup would leave them.
std::vector<ChangedFile> other_files_in_backup(const OpenedBackup& opened, const fs::path& codex_home) {
    const auto names = collect_backup_file_names(opened.record.files);
    std::vector<ChangedFile> files;
    for (const std::string_view managed : MANAGED_CONFIG_FILES) {
        const std::string name(managed);
        if (name == "config.toml" || name == "auth.json") continue;
        std::optional<std::string> after;
        if (names.contains(name)) after = pair_digests_of(read_backup_file(opened.directory, opened.record, name), std::nullopt).config;
        files.push_back({name, file_digest_at(codex_home / name), after});
    }
    return files;
}

// The external files as they are and as the backup would leave them: each copy written back, each path
// the backup found missing removed.
std::vector<ChangedExternal> externals_in_backup(const AppPaths& paths, const OpenedBackup& opened) {
    std::vector<ChangedExternal> externals;
    for (const ExternalCopy& entry : opened.record.external_files) {
        const std::optional<fs::path> path = absolute_path_text(entry.source);
        const std::optional<fs::path> relative = is_safe_relative_path(entry.backup);
        if (!path || !relative) continue;  // refused by the restore before it writes anything there
        const fs::path copy = opened.directory / *relative;
        const bool database = file_has_sqlite_header(copy);
        externals.push_back({*path, database, external_digest_at(paths, *path, database), external_digest_at(paths, copy, database)});
    }
    for (const std::string& missing : opened.record.external_missing) {
        const std::optional<fs::path> path = absolute_path_text(missing);
        if (!path) continue;
        const bool database = file_has_sqlite_header(*path);
        externals.push_back({*path, database, external_digest_at(paths, *path, database), std::nullopt});
    }
    return externals;
}

}  // namespace

Json restore_backup(Engine& engine, const RestoreBackupArgs& arguments) {
    const OpenedBackup opened = open_backup(engine.paths, arguments.backup_id);
    verify_backup_manifest(engine.paths, opened.record);
    const fs::path codex_home = resolve_backup_config_dir(engine.paths, opened.record, arguments.config_dir);
    check_external_destinations(opened.record, codex_home);
    const SafePair restored = restored_pair(pair_in_backup(opened), pair_now(codex_home));
    if (restored.refusal) throw AppError::message(*restored.refusal);
    const PairTexts& backup_pair = restored.pair;
    const PairDigests after = pair_digests_of(backup_pair.config, backup_pair.auth);
    const bool pair_changes = current_pair_digests(codex_home) != after;
    if (pair_changes) refuse_while_codex_sessions_open(codex_home);

    const BackupRecord safety = create_backup(engine.paths, codex_home, "pre-restore", safety_list(opened.record), false);
    const std::string& safety_id = safety.id;
    const PairTexts pair_before = pair_now(codex_home);
    const PairDigests before = pair_digests_of(pair_before.config, pair_before.auth);
    if (pair_changes) begin_codex_pair_change(engine, codex_home);
    // A crash midway is undone from the safety snapshot, file by file, the external files included.
    ConfigChangeIntent intent(engine.paths, {"restore-backup", codex_home, safety_id, before, after, "", true,
                                             other_files_in_backup(opened, codex_home), auth_key_home(backup_pair).origin,
                                             externals_in_backup(engine.paths, opened),
                                             pair_writes_take_auth_away(pair_before, backup_pair)});
    try {
        restore_backup_files(engine.paths, opened.directory, opened.record, codex_home);
    } catch (const AppError& failure) {
        // Each file that holds what the restore wrote goes back; a link it could not write through stays.
        const std::optional<std::string> rollback = intent.abandon();
        // Only the last flush failed: every file is the backup's, and the restore stands.
        if (intent.found_done()) throw failure_after_complete_change("restore-backup", failure);
        if (rollback)
            throw AppError::message(
                fmt::format("backup restore failed ({}); rollback also failed ({}){}", failure.text(), *rollback, intent.auth_left_out()));
        throw AppError::message(fmt::format("backup restore failed and was rolled back: {}", failure.text()));
    }
    intent.finish();
    try {
        if (const auto left = prune_backups(engine.paths, {opened.directory.filename().string(), safety_id}))
            throw AppError::message(*left);
        Json state = state_after_restore(engine, codex_home, before != after);
        if (const std::vector<std::string> notes = credential_notes(restored); !notes.empty()) state["credentialNotes"] = notes;
        return state;
    } catch (const AppError& failure) {
        throw failure_after_complete_change("restore-backup", failure);
    }
}

Json restore_backup_file(Engine& engine, const RestoreBackupFileArgs& arguments) {
    const OpenedBackup opened = open_backup(engine.paths, arguments.backup_id);
    verify_backup_manifest(engine.paths, opened.record);

    const std::string name = backup_file_name_of(arguments.file_name);
    // Only the managed files are written into the Codex home, whatever the record names.
    const auto& files = opened.record.files;
    const bool listed = std::find(MANAGED_CONFIG_FILES.begin(), MANAGED_CONFIG_FILES.end(), name) != MANAGED_CONFIG_FILES.end() &&
                        std::find(files.begin(), files.end(), name) != files.end();
    if (!listed) throw AppError::message("backup file not found");

    const fs::path codex_home = resolve_backup_config_dir(engine.paths, opened.record, arguments.config_dir);
    const std::string bytes = read_backup_file(opened.directory, opened.record, name);
    const bool of_pair = name == "auth.json" || name == "config.toml";
    // A file of the pair can change the other: auth.json loses a key config.toml would send elsewhere, a
    // table stops asking for a login that isn't for its host.
    const PairTexts before = pair_now(codex_home);
    std::optional<OneFileRestore> restore;
    if (of_pair) {
        restore = restore_one_of_pair(before, pair_in_backup(opened), name);
        if (restore->safe.refusal) throw AppError::message(*restore->safe.refusal);
    }
    const bool pair_changes =
        restore && (restore->safe.pair.config != before.config || restore->safe.pair.auth != before.auth);
    if (pair_changes) refuse_while_codex_sessions_open(codex_home);
    const BackupRecord safety = create_backup(engine.paths, codex_home, "pre-single-file-restore", {}, false);
    remove_stale_temporary_files(codex_home, name);
    if (name != "config.toml" && name != "auth.json") {
        write_file_atomic(codex_home / name, bytes, managed_file_permissions(name));
        try {
            if (const auto left = prune_backups(engine.paths, {opened.directory.filename().string(), safety.id}))
                throw AppError::message(*left);
        } catch (const AppError& failure) {
            throw failure_after_complete_change("restore-backup-file", failure);
        }
        return state_after_restore(engine, codex_home, false);
    }
    const PairTexts& after = restore->safe.pair;
    ConfigChange change{"restore-backup-file", codex_home, safety.id, pair_digests_of(before.config, before.auth),
                        pair_digests_of(after.config, after.auth)};
    change.key_origin = auth_key_home(after).origin;
    change.auth_absent_between = pair_writes_take_auth_away(before, after);
    if (change.before != change.after) begin_codex_pair_change(engine, codex_home);
    ConfigChangeIntent intent(engine.paths, change);
    try {
        write_codex_pair(codex_home, before, after);
    } catch (const AppError& failure) {
        throw intent.failed(failure);
    }
    intent.finish();
    try {
        if (const auto left = prune_backups(engine.paths, {opened.directory.filename().string(), safety.id}))
            throw AppError::message(*left);
        Json state = state_after_restore(engine, codex_home, change.before != change.after);
        if (restore->key_taken_out) state["apiKeyTakenOut"] = *restore->key_taken_out;
        if (const std::vector<std::string> notes = credential_notes(restore->safe); !notes.empty()) state["credentialNotes"] = notes;
        return state;
    } catch (const AppError& failure) {
        throw failure_after_complete_change("restore-backup-file", failure);
    }
}

}  // namespace hl
