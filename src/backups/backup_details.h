#pragma once
// One backup compared with the live Codex home, and its note.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backups/backup_record.h"

namespace hl {

struct OpenedBackup;


// The beginning of both texts (not a matched difference): "--- current", "+++ backup", then up to
// 199 lines of each with "-" and "+"; nothing when the texts are equal.
std::vector<std::string> preview_against_backup(std::string_view current, std::string_view backup);


// One file of a backup beside the live one.
struct BackupFileDetail {
    std::string name;  // as the record names it
    std::string backup_hash;
    std::optional<std::string> current_hash;  // nothing when the live file is not a regular file
    bool changed = false;
    std::vector<std::string> diff;  // preview_against_backup, with auth.json's values masked
};

struct BackupDetails {
    std::vector<BackupFileDetail> files;
    BackupRecord record;
};

// Each file the backup names beside the live one in `codex_home`.
BackupDetails backup_details(const OpenedBackup& opened, const std::filesystem::path& codex_home);

// Sets the record's note (cut to 500 code points) and writes the record back; gives the record.
BackupRecord set_backup_note(OpenedBackup opened, std::string_view note);

}  // namespace hl
