#include "backups/backup_restore.h"

#include <cerrno>

#include "backups/auth_key_origin.h"
#include "backups/backup_manifest.h"
#include "backups/backup_verify.h"
#include "backups/pair_write_order.h"
#include "platform/file_tree.h"
#include "storage/sqlite_copy.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "platform/private_directory.h"
#include "platform/system_paths.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "util/validation.h"
#include "util/path_names.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

void create_directories_or_throw(const fs::path& directory) { create_directories_with_mode(directory, 0755); }

void restore_external_file(const fs::path& record_directory, const ExternalCopy& entry, std::chrono::milliseconds busy_limit) {
    const auto relative = is_safe_relative_path(entry.backup);
    if (!relative) throw AppError::message("backup contains an unsafe external path");
    const fs::path copy = record_directory / *relative;

    const auto source = absolute_path_text(entry.source);
    if (!source) throw AppError::message("backup external destination must be absolute");
    if (!is_regular_file_at(copy)) throw AppError::message("backup external file is missing or unsafe");

    create_directories_or_throw(source->parent_path());
    if (file_has_sqlite_header(copy)) {
        copy_sqlite_database(copy, *source, busy_limit, SqliteCopy::OutOfBackup);
    } else {
        // Atomic, so a crash leaves the old or the new file and never half of one.
        copy_file_atomic(copy, *source);
    }
}

// Lexically below `root`: no ".." can climb out, since both are normalised first.
bool is_lexically_below(const fs::path& path, const fs::path& root) {
    const fs::path normal = path.lexically_normal();
    const fs::path base = root.lexically_normal();
    auto at = normal.begin();
    for (const fs::path& part : base) {
        if (part.empty()) continue;  // the empty last part of a root written with a trailing slash
        if (at == normal.end() || *at != part) return false;
        ++at;
    }
    for (; at != normal.end(); ++at) {
        if (*at == "..") return false;
        if (!at->empty()) return true;
    }
    return false;
}

// Below `root` once the links of both are followed, so that a link planted inside the home can't lead
// a restore out of it.
bool is_below(const fs::path& path, const fs::path& root) {
    const std::optional<fs::path> resolved = platform::weakly_final_path(path);
    if (!resolved) return false;
    const std::optional<fs::path> base = platform::weakly_final_path(root);
    return base && is_lexically_below(*resolved, *base);
}

}  // namespace

void check_external_destinations(const BackupRecord& record, const fs::path& codex_home) {
    const auto inside = [&](const fs::path& path) {
        const auto& stored_home = record.config_dir;
        return is_below(path, codex_home) || (stored_home && is_below(path, fs::path(*stored_home)));
    };
    for (const ExternalCopy& entry : record.external_files) {
        const auto source = absolute_path_text(entry.source);
        if (source && !inside(*source)) throw AppError::message("backup external destination is outside the Codex home");
    }
    for (const std::string& missing : record.external_missing) {
        const auto path = absolute_path_text(missing);
        if (path && !inside(*path)) throw AppError::message("backup external destination is outside the Codex home");
    }
}

std::optional<fs::path> absolute_path_text(std::string_view text) {
    fs::path path(text);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

void restore_external_files(const fs::path& backups_dir, const BackupRecord& record, std::chrono::milliseconds busy_limit) {
    const fs::path record_directory = backups_dir / record.id;
    for (const std::string& missing : record.external_missing) {
        // Deleting what was missing is best effort: what stands there now may not be ours to remove.
        if (const auto path = absolute_path_text(missing)) (void)remove_guarded_file(*path);
    }
    for (const ExternalCopy& entry : record.external_files) restore_external_file(record_directory, entry, busy_limit);
}

void put_back_external_file(const fs::path& backups_dir, const BackupRecord& record, const fs::path& path,
                            std::chrono::milliseconds busy_limit) {
    for (const ExternalCopy& entry : record.external_files) {
        if (absolute_path_text(entry.source) != path) continue;
        restore_external_file(backups_dir / record.id, entry, busy_limit);
        return;
    }
    remove_file_if_exists(path);
}

SafePair restored_pair(const PairTexts& backup, const PairTexts& now) {
    return keep_credentials_home(backup, auth_key_home(backup).origin, now);
}

void restore_backup_files(const AppPaths& paths, const fs::path& opened_directory, const BackupRecord& record,
                          const fs::path& codex_home, RestoreRole role) {
    check_external_destinations(record, codex_home);
    const auto names = collect_backup_file_names(record.files);
    const auto backup_bytes = [&](std::string_view name) -> std::optional<std::string> {
        if (!names.contains(std::string(name))) return std::nullopt;
        return read_backup_file(opened_directory, record, std::string(name));
    };
    // A file the backup did not have is removed again; one that is already gone is fine. What an undo
    // finds there that is no file (a directory) the change never made: there is nothing to undo.
    const auto remove_unlisted = [&](std::string_view managed) {
        const fs::path path = codex_home / managed;
        if (role == RestoreRole::Undo && platform::entry_type(path) == platform::EntryType::Directory) return;
        remove_file_if_exists(path);
    };
    for (const std::string_view managed : MANAGED_CONFIG_FILES) {
        remove_stale_temporary_files(codex_home, managed);
        // The pair's own writer removes a file of the pair the backup lacks, in the pair's order.
        if (managed != "config.toml" && managed != "auth.json" && !names.contains(std::string(managed))) remove_unlisted(managed);
    }
    // The pair, in an order that never leaves a key beside another host. A file that already holds the
    // backup's bytes is not written: a rollback then has nothing to undo for a file the failed change
    // never reached (one the user made read-only, say).
    const PairTexts now{keep_file_bytes(codex_home / "config.toml"), keep_file_bytes(codex_home / "auth.json")};
    const SafePair pair = restored_pair({backup_bytes("config.toml"), backup_bytes("auth.json")}, now);
    // An undo puts back what stood before the change, which its own writer let through.
    if (pair.refusal && role == RestoreRole::Restore) throw AppError::message(*pair.refusal);
    // A folder where the backup has no file of the pair is one a restore can't remove, as for any managed
    // file; a link to nothing is no file Codex reads, and stays.
    for (const std::string_view name : {"config.toml", "auth.json"}) {
        if (!names.contains(std::string(name)) && role == RestoreRole::Restore &&
            platform::entry_type(codex_home / name) == platform::EntryType::Directory)
            throw with_file_named(codex_home / name, AppError::io(EISDIR));
    }
    write_codex_pair(codex_home, now, pair.pair);
    for (const std::string_view managed : MANAGED_CONFIG_FILES) {
        if (managed == "config.toml" || managed == "auth.json") continue;
        // Only the managed files are ever written into the Codex home, whatever the record names.
        const std::optional<std::string> bytes = backup_bytes(managed);
        const fs::path path = codex_home / managed;
        if (bytes && keep_file_bytes(path) != bytes) write_file_atomic(path, *bytes, managed_file_permissions(managed));
    }
    restore_external_files(paths.backups_dir, record, paths.waits.copy_busy);
}

}  // namespace hl
