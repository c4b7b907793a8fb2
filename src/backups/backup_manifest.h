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

}  // namespace hl
