#pragma once
// What a backup directory holds: the managed files, and the name and version of its record.

#include <array>
#include <string>
#include <string_view>

#include "platform/files.h"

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

// A backup is told from work on one by how that work is named, never by what a directory lacks: a
// snapshot is written under "<id>.partial" and renamed to its id once whole, and a backup is renamed to
// "<id>.removing" before it is deleted. A directory under its id is a backup, whatever is damaged in it.
inline constexpr std::string_view kStagingSuffix = ".partial";
inline constexpr std::string_view kRemovingSuffix = ".removing";

inline std::string staging_backup_name(std::string_view id) { return std::string(id) + std::string(kStagingSuffix); }

}  // namespace hl
