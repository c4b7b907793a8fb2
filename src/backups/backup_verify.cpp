#include "backups/backup_verify.h"

#include <fmt/core.h>

#include "backups/backup_manifest.h"
#include "storage/app_paths.h"
#include "storage/key_protection.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "util/hashing.h"
#include "util/json_text.h"
#include "util/path_names.h"
#include "util/text.h"
#include "util/validation.h"
#include "util/utf8.h"
#include "util/json_fields.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

std::optional<long long> manifest_version(const Json& record) {
    if (!record.is_object()) return std::nullopt;
    const auto found = record.find("manifestVersion");
    return found == record.end() ? std::nullopt : json_int64(*found);
}

AppError file_integrity_error(std::string_view key) {
    return AppError::message(fmt::format("backup file integrity check failed: {}", key));
}

fs::path record_directory(const AppPaths& paths, const Json& record) {
    return paths.backups_dir / std::string(text_key(record, "id"));
}

}  // namespace

void verify_backup_manifest(const AppPaths& paths, const Json& record) {
    const auto version = manifest_version(record);
    if (!version || *version < kBackupManifestVersion) {
        if (!record_array(record, "externalFiles").empty() || !record_array(record, "externalMissing").empty()) {
            throw AppError::message("legacy session backup has no integrity manifest");
        }
        return;
    }

    const auto stored = string_member(record, "manifestDigest");
    if (!stored || stored->empty() || *stored != backup_manifest_digest(record)) {
        throw AppError::message("backup manifest integrity check failed");
    }

    const auto hashes = record.find("fileHashes");
    if (hashes == record.end() || !hashes->is_object()) return;
    const fs::path directory = record_directory(paths, record);
    // Members come in ascending key order: the program's JSON objects keep their keys sorted.
    for (const auto& [key, value] : hashes->items()) {
        const auto relative = is_safe_relative_path(key);
        if (!relative) throw AppError::message("backup hash manifest contains an unsafe path");
        const fs::path file = directory / *relative;
        if (!is_regular_file_at(file)) throw file_integrity_error(key);
        const std::string actual = sha256_file_hex(file);
        const std::string expected = value.is_string() ? value.get<std::string>() : std::string();
        if (expected != actual) throw file_integrity_error(key);
    }
}

fs::path resolve_backup_config_dir(const AppPaths& paths, const Json& record, std::optional<std::string_view> requested) {
    const auto stored = string_member(record, "configDir");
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

std::string read_backup_file(const fs::path& opened_directory, const Json& record, std::string_view name) {
    bool encrypted = false;
    if (const auto found = record.find("encryptedFiles"); found != record.end() && found->is_array()) {
        for (const Json& element : *found) {
            if (element.is_string() && element.get_ref<const std::string&>() == name) encrypted = true;
        }
    }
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
    if (!name || !is_valid_utf8(*name)) return "";
    return *name;
}

std::set<std::string> collect_backup_file_names(const Json& files) {
    std::set<std::string> names;
    if (!files.is_array()) return names;
    for (const Json& element : files) {
        if (!element.is_string()) continue;
        if (std::string name = backup_file_name_of(element.get_ref<const std::string&>()); !name.empty()) {
            names.insert(std::move(name));
        }
    }
    return names;
}

}  // namespace hl
