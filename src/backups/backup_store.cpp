#include "backups/backup_store.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <vector>

#include "backups/backup_manifest.h"
#include "backups/backup_record.h"
#include "backups/config_change_record.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "backups/backup_orderings.h"
#include "util/path_names.h"
#include "platform/durable_files.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/json_files.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

constexpr long long kDefaultLimit = 20;
constexpr long long kMaxLimit = 200;
constexpr std::string_view kLimitChange = "backup limit change";

// The entries of backups_dir that are directories (links followed); a failure to list or to read an
// entry fails the whole call.
std::vector<fs::path> backup_directories(const fs::path& backups_dir) {
    std::vector<fs::path> directories;
    for (const platform::DirectoryEntry& entry : platform::list_directory(backups_dir))
        if (is_directory_at(entry.path)) directories.push_back(entry.path);
    return directories;
}

// The record in `directory` when its file holds an object whose `id` is the directory's name: a record
// moved or copied under another name would be restored from the wrong directory.
std::optional<BackupRecord> read_record(const fs::path& directory, SealCheck seal) {
    const Json json = read_json_or_default(directory / kBackupRecordFile, nullptr);
    if (!json.is_object()) return std::nullopt;
    BackupRecord record = backup_record_from_json(json, seal);
    if (record.id != directory.filename().string()) return std::nullopt;
    return record;
}

// A bare directory name: one plain component, with none of the separators, NUL or drive prefix that
// could make it name anything but an entry of backups_dir.
bool is_bare_backup_name(const std::string& id) {
    if (id.empty() || id.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return false;
    if (id.size() >= 2 && id[1] == ':' && std::isalpha(static_cast<unsigned char>(id[0]))) return false;
    return path_file_name(id) == id;
}

// The name create_backup gives a backup directory: 20 digits of local time.
bool is_backup_id(const std::string& name) {
    return name.size() == 20 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A snapshot that a crash or a failure left without its record. No snapshot is being taken while this
// is asked: every backup is taken under the operation locks that its callers hold too.
bool is_orphan(const fs::path& directory) {
    return is_backup_id(directory.filename().string()) && !is_regular_file_at(directory / kBackupRecordFile);
}

// The record goes first, and durably: a backup is listed exactly while its record is there, so a crash
// or a failure part way leaves either a whole backup or a directory without a record, which the next
// pruning (or start) sweeps as an orphan.
// Gives why not when the backup is still whole (and listed); it goes at a later pruning.
std::optional<std::string> remove_directory(const fs::path& directory) {
    try {
        remove_file_durably(directory / kBackupRecordFile);
    } catch (const AppError& failure) {
        // Gone, and only the flush after it failed: no longer listed.
        if (is_regular_file_at(directory / kBackupRecordFile)) return failure.text();
    }
    (void)platform::remove_tree(directory);  // what can't go now is an orphan, swept later
    return std::nullopt;
}

}  // namespace

void remove_orphan_backups(const AppPaths& paths) {
    // Never the snapshot an unfinished change is undone from; nothing while its record can't be read.
    const std::optional<std::string> in_use = unfinished_change_snapshot(paths);
    for (const fs::path& directory : backup_directories(paths.backups_dir)) {
        if (is_orphan(directory) && directory.filename().string() != in_use) (void)remove_directory(directory);
    }
}

OpenedBackup open_backup(const AppPaths& paths, std::string_view backup_id) {
    const std::string id(backup_id);
    if (!is_bare_backup_name(id)) throw AppError::message("backup not found");
    fs::path directory = paths.backups_dir / id;
    std::optional<BackupRecord> record = read_record(directory, SealCheck::Decide);
    if (!record) throw AppError::message("backup not found");
    return {std::move(directory), std::move(*record)};
}

long long backup_retention_limit(const AppPaths& paths) {
    const Json state = read_json_or_default(paths.state_path, Json::object());
    if (!state.is_object()) return kDefaultLimit;
    const auto found = state.find("backupLimit");
    if (found == state.end()) return kDefaultLimit;
    if (found->is_number_unsigned()) {
        const auto number = found->get<std::uint64_t>();
        return number == 0 ? 1 : static_cast<long long>(std::min<std::uint64_t>(number, kMaxLimit));
    }
    if (found->is_number_integer()) {
        const auto number = found->get<long long>();
        if (number < 0) return kDefaultLimit;
        return number == 0 ? 1 : std::min(number, kMaxLimit);
    }
    return kDefaultLimit;
}

std::optional<std::string> prune_backups(const AppPaths& paths, const std::vector<std::string>& keep_asked) {
    std::vector<std::string> keep = keep_asked;
    try {
        if (const std::optional<std::string> in_use = unfinished_change_snapshot(paths)) keep.push_back(*in_use);
    } catch (const AppError&) {
        return std::nullopt;  // pruned by a later backup, once the record can be read
    }
    const long long limit = backup_retention_limit(paths);
    struct Entry {
        fs::path directory;
        std::string created_at;
    };
    std::map<std::string, std::vector<Entry>> groups;
    for (fs::path& directory : backup_directories(paths.backups_dir)) {
        if (is_orphan(directory)) {
            // No record, so not listed: one that can't go now is swept later, unsaid.
            if (std::find(keep.begin(), keep.end(), directory.filename().string()) == keep.end()) (void)remove_directory(directory);
            continue;
        }
        // A sync's record lists thousands of files, and every record is read before any is removed:
        // only the members that group and order them are read.
        static constexpr std::array<std::string_view, 2> kOrdering = {"configDir", "createdAt"};
        BackupRecord record = backup_record_from_json(
            read_json_members_or_default(directory / kBackupRecordFile, kOrdering, Json::object()), SealCheck::Skip);
        groups[record.config_dir.value_or("unknown")].push_back({std::move(directory), std::move(record.created_at)});
    }
    std::size_t left_over = 0;
    std::string first_reason;
    for (auto& [group, entries] : groups) {
        // Newest first by the sealed UTC time, not by the id: the id is local time, which goes back
        // when the clock or the time zone does. Ties (and records without a time) fall back to the name.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& left, const Entry& right) {
            const int by_time = compare_backups_by_created_at(left.created_at, right.created_at);
            if (by_time != 0) return by_time < 0;
            return compare_backup_files_by_name(left.directory, right.directory) < 0;
        });
        long long kept = 0;
        for (const Entry& entry : entries) {
            const std::string name = entry.directory.filename().string();
            const bool protected_entry = std::find(keep.begin(), keep.end(), name) != keep.end();
            if (protected_entry || kept < limit) {
                ++kept;
                continue;
            }
            if (std::optional<std::string> reason = remove_directory(entry.directory)) {
                if (left_over++ == 0) first_reason = std::move(*reason);
            }
        }
    }
    if (left_over == 0) return std::nullopt;
    return fmt::format("{} backup{} over the limit of {} could not be removed ({})", left_over, left_over == 1 ? "" : "s",
                       limit, first_reason);
}

std::vector<BackupRecord> list_backup_records(const AppPaths& paths, const std::optional<fs::path>& target) {
    std::vector<BackupRecord> records;
    for (const fs::path& directory : backup_directories(paths.backups_dir)) {
        std::optional<BackupRecord> record = read_record(directory, SealCheck::Skip);
        if (!record) continue;
        if (target && (!record->config_dir || !same_path_components(*record->config_dir, *target))) continue;
        records.push_back(std::move(*record));
    }
    sort_backups_by_created_at(records);
    return records;
}

long long store_backup_limit(const AppPaths& paths, std::optional<long long> requested) {
    const long long limit = std::clamp(requested.value_or(kDefaultLimit), 1LL, kMaxLimit);
    Json state = read_json_strict(paths.state_path, Json::object());
    if (!state.is_object()) state = Json::object();
    state["backupLimit"] = limit;
    try {
        write_json_atomic(paths.state_path, state);
    } catch (const AppError& failure) {
        // Only the flush after the file was replaced failed: the limit is stored.
        if (replaced_before_failing(failure)) throw failure_after_change(kLimitChange, failure);
        throw;
    }
    try {
        if (const std::optional<std::string> left = prune_backups(paths)) throw AppError::message(*left);
    } catch (const AppError& failure) {
        throw failure_after_change(kLimitChange, failure);
    }
    return limit;
}

}  // namespace hl
