#pragma once
// What a backup directory holds and the digest that seals its record (metadata.json).

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "util/json.h"

namespace hl {

// The Codex-home files a backup covers and a restore writes back, in the order they are visited.
inline constexpr std::array<std::string_view, 4> MANAGED_CONFIG_FILES = {"config.toml", "auth.json",
                                                                         "external-prompt.md", "online.md"};

// auth.json holds an API key in clear and is written private to the user, whatever mode it had.
inline FilePermissions managed_file_permissions(std::string_view name) {
    return name == "auth.json" ? FilePermissions::OwnerOnly : FilePermissions::KeepExisting;
}

inline constexpr std::string_view kBackupRecordFile = "metadata.json";
inline constexpr int kBackupManifestVersion = 3;

// SHA-256 (lowercase hex) of the canonical JSON of the record's eleven sealed members; `note` and
// `manifestDigest` stay outside so a note can change without breaking the seal.
std::string backup_manifest_digest(const Json& record);

// Sets the record's `manifestDigest` to backup_manifest_digest of it, without copying its members (a
// sync's record lists thousands of files).
void seal_backup_manifest(Json& record);

// An integer written without fraction or exponent that fits a signed 64-bit integer.
std::optional<long long> json_int64(const Json& value);

// The record's member when it is an array, else an empty array.
const Json& record_array(const Json& record, std::string_view key);


}  // namespace hl
