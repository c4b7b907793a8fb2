#include "backups/create_backup.h"

#include <ctime>
#include <map>

#include <fmt/core.h>

#include "backups/backup_manifest.h"
#include "backups/backup_store.h"
#include "storage/sqlite_copy.h"
#include "storage/app_paths.h"
#include "platform/directory_listing.h"
#include "platform/posix_files.h"
#include "platform/private_directory.h"
#include "platform/removed_at_end.h"
#include "storage/key_protection.h"
#include "util/app_error.h"
#include "platform/durable_files.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "util/hashing.h"
#include "util/path_names.h"
#include "util/path_text.h"
#include "platform/clock.h"
#include "platform/json_files.h"
#include "util/utf8.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

const std::string& utf8_path_text(const fs::path& path) {
    if (!is_valid_utf8(path.native())) throw AppError::message("path contains invalid UTF-8 characters");
    return path.native();
}

void create_parent_directories(const fs::path& target) { create_private_directories(target.parent_path()); }

// A fresh id, and the staging directory its snapshot is written in. An id already taken (a second
// backup within the same microsecond, or a clock set back onto an old id) is never an error: the next
// microsecond is tried.
std::pair<std::string, fs::path> create_staging_directory(const fs::path& backups_dir) {
    std::string last_taken;
    for (int attempt = 0;; ++attempt) {
        std::string id = new_backup_id();
        if (id == last_taken) continue;  // the clock has not moved on yet
        fs::path staging = backups_dir / staging_backup_name(id);
        if (!platform::entry_type(backups_dir / id)) {
            try {
                create_private_directory(staging);
                return {std::move(id), std::move(staging)};
            } catch (const AppError&) {
                if (attempt >= 1000 || !exists_at(staging)) throw;
            }
        } else if (attempt >= 1000) {
            throw AppError::message(fmt::format("no free backup name in {}", path_text(backups_dir)));
        }
        last_taken = std::move(id);
    }
}

// The staging directory becomes the backup under its id, durably, in one rename: a backup directory is
// never seen half written.
void publish_backup(const fs::path& staging, const fs::path& directory) {
    platform::sync_file_system(staging);
    if (const std::error_code error = platform::rename_no_replace(staging, directory))
        throw with_file_named(directory, AppError::io(error.value()));
    platform::sync_directory(directory.parent_path());
}

// The copy's name inside the backup. A name holding "\" would become a path separator in the manifest
// (and be refused as unsafe on verification), so it falls back like a name that isn't text.
std::string external_copy_name(std::size_t index, const fs::path& source) {
    std::string name = "state.db";
    if (auto last = path_file_name(source); last && is_valid_utf8(*last) && last->find('\\') == std::string::npos) {
        name = std::move(*last);
    }
    return fmt::format("external/{:04}-{}", index, name);
}

std::map<std::string, std::string> hash_backup_files(const fs::path& directory) {
    std::map<std::string, std::string> hashes;
    // A walk that stops early would leave copies without a hash, so its failure fails the backup.
    platform::walk_whole_tree(directory, [&](const fs::path& path, platform::EntryType type) {
        if (type == platform::EntryType::File)
            hashes[path.lexically_relative(directory).generic_string()] = sha256_file_hex(path);
    });
    return hashes;
}

}  // namespace

std::string new_backup_id() {
    const LocalTime now = local_time_now();
    const std::tm& local = now.fields;
    return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}{:06}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec, now.micros);
}

BackupRecord create_backup(const AppPaths& paths, const fs::path& codex_home, std::string_view reason,
                           std::span<const std::string> external_files, bool prune) {
    const auto [id, directory] = create_staging_directory(paths.backups_dir);
    // What a failure leaves is removed now; what a crash leaves, by the next start.
    platform::RemovedAtEnd staging;
    staging.add(directory);
    BackupRecord record;
    record.manifest_version = kBackupManifestVersion;
    record.id = id;
    record.reason = reason;
    record.config_dir = utf8_path_text(codex_home);
    record.managed_by = "Harborlite";

    for (const std::string_view name : MANAGED_CONFIG_FILES) {
        const fs::path source = codex_home / name;
        if (!is_regular_file_at(source)) continue;
        if (name == "auth.json") {
            // Codex's auth.json holds the API key in clear; only the protected form is kept. Its bytes are
            // kept as they are, text or not: a damaged auth.json must not stop the backups (and with them
            // the restore that repairs it).
            write_file_atomic(directory / protected_file_name(name), protect_provider_key(read_file_bytes(source)));
            record.encrypted_files.emplace_back(name);
        } else {
            const fs::path target = directory / name;
            create_parent_directories(target);
            copy_file_atomic(source, target);
        }
        record.files.emplace_back(name);
    }

    for (std::size_t index = 0; index < external_files.size(); ++index) {
        const fs::path source(external_files[index]);
        if (!is_regular_file_at(source)) {
            record.external_missing.push_back(path_text(source));
            continue;
        }
        const std::string& source_text = utf8_path_text(source);
        std::string relative = external_copy_name(index, source);
        const fs::path target = directory / relative;
        create_parent_directories(target);
        if (file_has_sqlite_header(source)) {
            copy_sqlite_database(source, target, paths.waits.copy_busy, SqliteCopy::IntoBackup);
        } else {
            copy_file_atomic(source, target);
        }
        record.external_files.push_back({std::move(relative), source_text});
    }

    record.file_hashes = hash_backup_files(directory);
    record.created_at = now_rfc3339();
    write_file_atomic(directory / kBackupRecordFile, sealed_backup_manifest(record));
    publish_backup(directory, paths.backups_dir / id);
    staging.release();

    // The change goes ahead: the backups a disk error keeps are said in its answer.
    if (prune) record.prune_problem = prune_backups(paths, {id});
    return record;
}

}  // namespace hl
