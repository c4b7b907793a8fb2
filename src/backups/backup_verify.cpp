/*
 * Checks a backup before anything reads from it and reads its files back. verify_backup_manifest
 * throws on the first failed check, so callers run it before read_backup_file.
 * resolve_backup_config_dir compares a requested Codex home with the stored one before resolving
 * the stored one. backup_file_name_of and collect_backup_file_names reduce a record's file entries
 * to a set of last components.
 */
#include "backups/backup_verify.h"

#include <algorithm>

#include <fmt/core.h>

#include "backups/backup_manifest.h"
#include "storage/app_paths.h"
#include "storage/key_protection.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "util/hashing.h"
#include "util/path_names.h"
#include "util/text.h"
#include "util/validation.h"
#include "util/utf8.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

AppError file_integrity_error(std::string_view key) {
    return AppError::message(fmt::format("backup file integrity check failed: {}", key));
}

fs::path record_directory(const AppPaths& paths, const BackupRecord& record) { return paths.backups_dir / record.id; }

}  // namespace

void verify_backup_manifest(const AppPaths& paths, const BackupRecord& record) {
    // A record with no manifest version, or an older one, is accepted unchecked only when it lists
    // no external files, present or missing.
    if (!record.manifest_version || *record.manifest_version < kBackupManifestVersion) {
        if (!record.external_files.empty() || !record.external_missing.empty()) {
            throw AppError::message("legacy session backup has no integrity manifest");
        }
        return;
    }
    if (!record.seal_holds) throw AppError::message("backup manifest integrity check failed");

    const fs::path directory = record_directory(paths, record);
    // In ascending key order, as the record keeps them.
    for (const auto& [key, expected] : record.file_hashes) {
        // A key that is_safe_relative_path rejects stops the whole check before any file under the
        // directory is opened for it.
        const auto relative = is_safe_relative_path(key);
        if (!relative) throw AppError::message("backup hash manifest contains an unsafe path");
        const fs::path file = directory / *relative;
        // A missing file and a hash mismatch give the same message naming the key, and the first
        // failure ends the loop.
        if (!is_regular_file_at(file)) throw file_integrity_error(key);
        if (expected != sha256_file_hex(file)) throw file_integrity_error(key);
    }
}

fs::path resolve_backup_config_dir(const AppPaths& paths, const BackupRecord& record,
                                   std::optional<std::string_view> requested) {
    const auto& stored = record.config_dir;
    // The stored directory is required even when no directory is requested, since the result is
    // always resolved from it.
    if (!stored || is_blank(*stored)) throw AppError::message("backup has no configuration directory");
    if (requested && !is_blank(*requested)) {
        // Compared before anything is created: a refused restore leaves no new directory behind.
        const fs::path resolved = codex_home_path(paths, requested);
        if (!same_path_components(resolved, fs::path(*stored))) {
            throw AppError::message("backup belongs to a different CODEX_HOME");
        }
    }
    return resolve_codex_home(paths, std::string_view(*stored));
}

std::string read_backup_file(const fs::path& opened_directory, const BackupRecord& record, std::string_view name) {
    // Membership in encrypted_files decides which file is read: protected_file_name(name) and
    // unprotected, or `name` itself read as raw bytes.
    const bool encrypted =
        std::find(record.encrypted_files.begin(), record.encrypted_files.end(), name) != record.encrypted_files.end();
    if (encrypted) {
        const fs::path stored = opened_directory / protected_file_name(name);
        if (!is_regular_file_at(stored)) throw AppError::message(fmt::format("encrypted backup file is missing: {}", name));
        return unprotect_protected_bytes(read_file_utf8(stored));
    }
    const fs::path stored = opened_directory / name;
    if (!is_regular_file_at(stored)) throw AppError::message(fmt::format("backup file is missing: {}", name));
    return read_file_bytes(stored);
}

std::string backup_file_name_of(std::string_view text) {
    const auto name = path_file_name(text);
    // "" stands for no usable name, a missing last component or one that isn't valid UTF-8.
    if (!name || !is_valid_utf8(*name)) return "";
    return *name;
}

std::set<std::string> collect_backup_file_names(const std::vector<std::string>& files) {
    std::set<std::string> names;
    for (const std::string& file : files) {
        // Empty names are dropped, and the set merges duplicates, so "a/x.json" and "b/x.json"
        // give one "x.json".
        if (std::string name = backup_file_name_of(file); !name.empty()) names.insert(std::move(name));
    }
    return names;
}

}  // namespace hl
