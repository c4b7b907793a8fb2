#include "backups/backup_operations.h"
#include "backups/backup_store.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <vector>

#include "backups/backup_manifest.h"
#include "engine/engine.h"
#include "util/app_error.h"
#include "util/json_text.h"
#include "backups/backup_orderings.h"
#include "util/path_names.h"
#include "platform/json_files.h"
#include "util/json_fields.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

constexpr long long kDefaultLimit = 20;
constexpr long long kMaxLimit = 200;

// The entries of backups_dir that are directories (links followed); a failure to list or to read an
// entry fails the whole call.
std::vector<fs::path> backup_directories(const fs::path& backups_dir) {
    std::vector<fs::path> directories;
    std::error_code error;
    fs::directory_iterator listing(backups_dir, error);
    if (error) throw AppError::io(error.value());
    for (; listing != fs::directory_iterator(); listing.increment(error)) {
        if (error) throw AppError::io(error.value());
        std::error_code status_error;
        if (listing->is_directory(status_error)) directories.push_back(listing->path());
    }
    if (error) throw AppError::io(error.value());
    return directories;
}

Json read_record(const fs::path& directory, Json fallback) {
    return read_json_or_default(directory / kBackupRecordFile, std::move(fallback));
}

// A bare directory name: one plain component, with none of the separators, NUL or drive prefix that
// could make it name anything but an entry of backups_dir.
bool is_bare_backup_name(const std::string& id) {
    if (id.empty() || id.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return false;
    if (id.size() >= 2 && id[1] == ':' && std::isalpha(static_cast<unsigned char>(id[0]))) return false;
    return path_file_name(id) == id;
}

}  // namespace

OpenedBackup open_backup(const AppPaths& paths, const Json& arguments) {
    const std::string id = std::string(text_key(arguments, "backupId"));
    if (!is_bare_backup_name(id)) throw app_error_message("backup not found");
    fs::path directory = paths.backups_dir / id;
    Json record = read_record(directory, nullptr);
    if (!record.is_object() || string_member(record, "id") != id) throw app_error_message("backup not found");
    return {std::move(directory), std::move(record)};
}

long long backup_retention_limit(const Json& state) {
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

void prune_backups(const AppPaths& paths) {
    const long long limit = backup_retention_limit(read_json_or_default(paths.state_path, Json::object()));
    std::map<std::string, std::vector<fs::path>> groups;
    for (fs::path& directory : backup_directories(paths.backups_dir)) {
        const Json record = read_record(directory, Json::object());
        const std::string group = std::string(string_member(record, "configDir").value_or("unknown"));
        groups[group].push_back(std::move(directory));
    }
    for (auto& [group, directories] : groups) {
        sort_backup_dirs_by_name(directories);
        for (std::size_t i = static_cast<std::size_t>(limit); i < directories.size(); ++i) {
            std::error_code ignored;  // a directory that can't go now goes at a later pruning
            fs::remove_all(directories[i], ignored);
        }
    }
}

Json list_backups(Engine& engine, const Json& arguments) {
    std::optional<fs::path> target;
    if (arguments.is_object() && arguments.contains("configDir")) {
        target = resolve_codex_home(engine.paths, string_member(arguments, "configDir"));
    }
    std::vector<Json> records;
    for (const fs::path& directory : backup_directories(engine.paths.backups_dir)) {
        Json record = read_record(directory, nullptr);
        if (!record.is_object()) continue;
        if (target) {
            const auto config_dir = string_member(record, "configDir");
            if (!config_dir || !same_path_components(*config_dir, *target)) continue;
        }
        records.push_back(std::move(record));
    }
    sort_backups_by_created_at(records);
    return Json(std::move(records));
}

Json set_backup_limit(Engine& engine, const Json& arguments) {
    long long limit = kDefaultLimit;
    if (arguments.is_object()) {
        if (const auto found = arguments.find("limit"); found != arguments.end()) {
            limit = json_int64(*found).value_or(kDefaultLimit);
        }
    }
    limit = std::clamp(limit, 1LL, kMaxLimit);

    Json state = read_json_strict(engine.paths.state_path, Json::object());
    if (!state.is_object()) state = Json::object();
    state["backupLimit"] = limit;
    write_json_atomic(engine.paths.state_path, state);

    prune_backups(engine.paths);
    return {{"backupLimit", limit}};
}

}  // namespace hl
