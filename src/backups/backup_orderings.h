#pragma once
// The orders in which the core hands lists to the page. Each is a stable sort under a comparator that
// reads a few fields of the record and never fails; equal records keep their incoming order.

#include <filesystem>
#include <string_view>
#include <vector>

#include "backups/backup_record.h"

namespace hl {


// Backups by their `createdAt` texts, byte-wise, greatest (newest) first; a record without one has ""
// and so comes last.
int compare_backups_by_created_at(std::string_view left, std::string_view right);
void sort_backups_by_created_at(std::vector<BackupRecord>& records);

// Backup directories by their last component, byte-wise, greatest (newest id) first; a path without a
// plain last component comes after every other.
int compare_backup_files_by_name(const std::filesystem::path& left, const std::filesystem::path& right);
void sort_backup_dirs_by_name(std::vector<std::filesystem::path>& directories);

}  // namespace hl
