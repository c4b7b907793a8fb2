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
#include "platform/directory_listing.h"
#include "platform/json_files.h"
#include "util/json_text.h"
#include "util/path_text.h"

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

// The record in `directory`, or why there is none to read: its file missing, not a file, unreadable, not
// a JSON object, or a record whose `id` is not the directory's name (moved or copied under another
// name, it would be restored from the wrong directory).
struct ReadRecord {
    std::optional<BackupRecord> record;
    std::string why;
};

ReadRecord read_record(const fs::path& directory, SealCheck seal) {
    const fs::path file = directory / kBackupRecordFile;
    try {
        if (is_directory_at(file)) return {std::nullopt, "its record metadata.json is a folder"};
        const std::optional<std::string> text = read_file_if_exists(file);
        if (!text) {
            const bool link = platform::entry_type(file) == platform::EntryType::Link;
            return {std::nullopt, link ? "its record metadata.json is a link to nothing" : "its record metadata.json is missing"};
        }
        if (text->empty()) return {std::nullopt, "its record metadata.json is empty"};
        const Json json = parse_json_text(skip_byte_order_marks(*text));
        if (!json.is_object()) return {std::nullopt, "its record metadata.json is not a JSON object"};
        BackupRecord record = backup_record_from_json(json, seal);
        if (record.id != directory.filename().string())
            return {std::nullopt, fmt::format("its record metadata.json names another backup ({})", record.id)};
        return {std::move(record), ""};
    } catch (const AppError& failure) {
        return {std::nullopt, fmt::format("its record metadata.json can't be read: {}", failure.text())};
    }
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

// Work on a backup that a crash or a failure cut short: a snapshot still under its staging name, or a
// backup on its way out.
bool is_interrupted_backup_work(const fs::path& directory, bool staging_too) {
    const std::string name = directory.filename().string();
    const auto named = [&](std::string_view suffix) {
        return name.ends_with(suffix) && is_backup_id(name.substr(0, name.size() - suffix.size()));
    };
    return named(kRemovingSuffix) || (staging_too && named(kStagingSuffix));
}

// Renamed out of the listing first, in one step, so that a crash or a failure part way leaves either a
// whole backup or a directory named as one being removed, which a later pruning (or start) sweeps.
// Gives why not when the backup is still whole (and listed); it goes at a later pruning.
std::optional<std::string> remove_directory(const fs::path& directory) {
    const fs::path removing = directory.parent_path() / (directory.filename().string() + std::string(kRemovingSuffix));
    if (const std::error_code error = platform::rename_no_replace(directory, removing))
        return with_file_named(directory, AppError::io(error.value())).text();
    (void)platform::remove_tree(removing);  // what can't go now is swept later
    return std::nullopt;
}

void sweep_interrupted_backup_work(const AppPaths& paths, bool staging_too) {
    for (const platform::DirectoryEntry& entry : platform::list_directory_if_readable(paths.backups_dir))
        if (is_interrupted_backup_work(entry.path, staging_too)) (void)platform::remove_tree(entry.path);
}

}  // namespace

void remove_interrupted_backup_work(const AppPaths& paths) { sweep_interrupted_backup_work(paths, true); }

OpenedBackup open_backup(const AppPaths& paths, std::string_view backup_id) {
    const std::string id(backup_id);
    if (!is_bare_backup_name(id)) throw AppError::message("backup not found");
    fs::path directory = paths.backups_dir / id;
    ReadRecord read = read_record(directory, SealCheck::Decide);
    if (!read.record) {
        if (!is_backup_id(id) || !is_directory_at(directory)) throw AppError::message("backup not found");
        throw AppError::message(fmt::format("backup {} can't be read: {}. It is kept as it is in {}; choose another backup, "
                                            "or remove that folder once it is of no use",
                                            id, read.why, path_text(directory)));
    }
    return {std::move(directory), std::move(*read.record)};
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
    sweep_interrupted_backup_work(paths, false);
    for (fs::path& directory : backup_directories(paths.backups_dir)) {
        // A sync's record lists thousands of files, and every record is read before any is removed:
        // only the members that group and order them are read.
        static constexpr std::array<std::string_view, 3> kOrdering = {"configDir", "createdAt", "id"};
        const Json members = read_json_members_or_default(directory / kBackupRecordFile, kOrdering, nullptr);
        // A directory without a record that can be read is never deleted for it: it may be a backup whose
        // record was damaged (listed as such), or no backup at all (the program database's copies).
        if (!members.is_object()) continue;
        BackupRecord record = backup_record_from_json(members, SealCheck::Skip);
        if (record.id != directory.filename().string()) continue;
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
    std::vector<BackupRecord> unreadable;
    for (const fs::path& directory : backup_directories(paths.backups_dir)) {
        ReadRecord read = read_record(directory, SealCheck::Skip);
        if (!read.record) {
            // A backup whose record can't be read is listed as such, under every filter: where it
            // belongs is unknown.
            if (!is_backup_id(directory.filename().string())) continue;
            BackupRecord kept;
            kept.id = directory.filename().string();
            kept.unreadable = std::move(read.why);
            unreadable.push_back(std::move(kept));
            continue;
        }
        BackupRecord& record = *read.record;
        if (target && (!record.config_dir || !same_path_components(*record.config_dir, *target))) continue;
        records.push_back(std::move(record));
    }
    sort_backups_by_created_at(records);
    // Last, newest first by the local time of their names: they have no other.
    std::sort(unreadable.begin(), unreadable.end(), [](const BackupRecord& left, const BackupRecord& right) { return left.id > right.id; });
    records.insert(records.end(), std::make_move_iterator(unreadable.begin()), std::make_move_iterator(unreadable.end()));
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
