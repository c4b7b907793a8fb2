/*
 * Keeps, as a JSON array of path texts in the data directory, the Codex homes other than the
 * default one that skill installs staged in. Reading first clears stale temporaries, then treats a
 * missing record as empty and sets aside a damaged one, also reading it as empty. Writing replaces
 * the record atomically, or removes it durably when the list is empty. record_stage_home reads,
 * checks and writes back in turn.
 */
#include "skills/skill_stage_homes.h"

#include <string_view>

#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "storage/app_paths.h"
#include "storage/set_aside_records.h"
#include "util/app_error.h"
#include "util/json_text.h"
#include "util/path_names.h"
#include "util/path_text.h"

namespace hl {
namespace {

constexpr std::string_view kStageHomes = "skill-stage-homes.json";

// The homes a record's text lists, or why it lists none.
std::vector<fs::path> homes_in(const std::string& text) {
    const Json listed = parse_json_text(skip_byte_order_marks(text));
    // Only a non-array is rejected; elements that aren't strings are skipped, so ["/a", 3] yields
    // one home.
    if (!listed.is_array()) throw AppError::message("it holds no list of Codex homes");
    std::vector<fs::path> homes;
    for (const Json& home : listed)
        if (home.is_string()) homes.emplace_back(home.get<std::string>());
    return homes;
}

}  // namespace

std::vector<fs::path> read_stage_homes(const AppPaths& paths) {
    const fs::path record = paths.data_dir / kStageHomes;
    // Clears temporaries that an interrupted atomic write left, before the record itself is read.
    remove_stale_temporary_files(paths.data_dir, kStageHomes);
    try {
        // Something other than a regular file at the record's path is set aside like unparsable
        // text.
        if (record_entry_damage(record)) throw AppError::message("not a file");
        const std::optional<std::string> text = read_file_if_exists(record);
        // A missing record is the normal case of no homes, not an error.
        if (!text) return {};
        return homes_in(*text);
    } catch (const AppError&) {
        // Kept, never overwritten: a record a later start (or the user) can read may list homes still to sweep.
        (void)set_aside_record(record);
        return {};
    }
}

void write_stage_homes(const AppPaths& paths, const std::vector<fs::path>& homes) {
    const fs::path record = paths.data_dir / kStageHomes;
    if (homes.empty()) {
        // An empty list removes the record instead of writing "[]".
        remove_file_durably(record);
        return;
    }
    Json listed = Json::array();
    for (const fs::path& home : homes) listed.push_back(path_text(home));
    write_json_atomic(record, listed);
}

void record_stage_home(const AppPaths& paths, const fs::path& codex_home) {
    // The default home is never listed, and an existing entry matched by path components is not
    // added again.
    if (same_path_components(codex_home, paths.default_codex_home)) return;
    std::vector<fs::path> homes = read_stage_homes(paths);
    for (const fs::path& home : homes)
        if (same_path_components(home, codex_home)) return;
    homes.push_back(codex_home);
    write_stage_homes(paths, homes);
}

std::vector<std::string> set_aside_stage_home_records(const AppPaths& paths) {
    // homes_in serves only as the check here; the reason it throws becomes the note's reason.
    return set_aside_record_notes(
        paths.data_dir / kStageHomes, [](const std::string& text) { (void)homes_in(text); }, "the Codex homes skills were installed in",
        "installs record their homes anew, and a skill install cut short in a home it lists is undone by the next install "
        "there. Remove the file once that is settled");
}

}  // namespace hl
