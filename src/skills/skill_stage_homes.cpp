#include "skills/skill_stage_homes.h"

#include <string_view>
#include <system_error>

#include "platform/durable_files.h"
#include "platform/directory_listing.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "platform/uuid.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/json_text.h"
#include "util/path_names.h"
#include "util/path_text.h"

namespace hl {
namespace {

constexpr std::string_view kStageHomes = "skill-stage-homes.json";
constexpr std::string_view kSetAsidePrefix = "skill-stage-homes.unreadable-";

// The record's list, or why it is none.
std::vector<fs::path> listed_homes(const fs::path& record) {
    const std::optional<std::string> text = read_file_if_exists(record);
    if (!text) return {};
    const Json listed = parse_json_text(skip_byte_order_marks(*text));
    if (!listed.is_array()) throw AppError::message("it holds no list of Codex homes");
    std::vector<fs::path> homes;
    for (const Json& home : listed)
        if (home.is_string()) homes.emplace_back(home.get<std::string>());
    return homes;
}

}  // namespace

std::vector<fs::path> read_stage_homes(const AppPaths& paths) {
    const fs::path record = paths.data_dir / kStageHomes;
    remove_stale_temporary_files(paths.data_dir, kStageHomes);
    try {
        return listed_homes(record);
    } catch (const AppError&) {
        // Kept, never overwritten: a record a later start (or the user) can read may list homes still to sweep.
        const fs::path kept = paths.data_dir / (std::string(kSetAsidePrefix) + random_uuid_v4_hex().substr(0, 12) + ".json");
        if (platform::rename_no_replace(record, kept)) throw;
        return {};
    }
}

void write_stage_homes(const AppPaths& paths, const std::vector<fs::path>& homes) {
    const fs::path record = paths.data_dir / kStageHomes;
    if (homes.empty()) {
        remove_file_durably(record);
        return;
    }
    Json listed = Json::array();
    for (const fs::path& home : homes) listed.push_back(path_text(home));
    write_json_atomic(record, listed);
}

void record_stage_home(const AppPaths& paths, const fs::path& codex_home) {
    if (same_path_components(codex_home, paths.default_codex_home)) return;
    std::vector<fs::path> homes = read_stage_homes(paths);
    for (const fs::path& home : homes)
        if (same_path_components(home, codex_home)) return;
    homes.push_back(codex_home);
    write_stage_homes(paths, homes);
}

std::vector<std::string> set_aside_stage_home_records(const AppPaths& paths) {
    std::vector<std::string> notes;
    for (const platform::DirectoryEntry& entry : platform::list_directory_if_readable(paths.data_dir)) {
        const std::string name = entry.path.filename().native();
        if (!name.starts_with(kSetAsidePrefix) || !name.ends_with(".json")) continue;
        std::string why = "it holds no list of Codex homes";
        try {
            (void)listed_homes(entry.path);
        } catch (const AppError& unreadable) {
            why = unreadable.text();
        }
        notes.push_back("the record of the Codex homes skills were installed in could not be read (" + why +
                        ") and is kept as " + path_text(entry.path) +
                        "; installs record their homes anew, and a skill install cut short in a home it lists is "
                        "undone by the next install there. Remove the file once that is settled");
    }
    return notes;
}

}  // namespace hl
