#include "skills/skill_install_commit.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <map>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "platform/file_tree.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "platform/private_directory.h"
#include "platform/regular_file.h"
#include "platform/removed_at_end.h"
#include "platform/uuid.h"
#include "skills/skill_stage_homes.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "util/path_text.h"

namespace hl {
namespace {

constexpr std::string_view kStagePrefix = ".harborlite-skill-stage-";
constexpr std::string_view kBackupPrefix = ".harborlite-skill-backup-";
constexpr std::string_view kInstallList = ".install.json";  // in the stage: the skills of the install
constexpr std::string_view kDonePrefix = ".harborlite-skill-done-";  // a committed install's former versions
constexpr std::string_view kReplacedFolder = "replaced-skills";
// In kReplacedFolder: a copy of a replaced skill until it is whole and renamed to its own name.
constexpr std::string_view kCopyPrefix = ".harborlite-skill-copy-";

std::vector<fs::path> entries_of(const fs::path& directory) {
    std::vector<fs::path> entries;
    for (const platform::DirectoryEntry& entry : platform::list_directory_if_readable(directory)) entries.push_back(entry.path);
    return entries;
}

}  // namespace

void create_codex_readable_directories(const fs::path& path) { create_directories_with_mode(path, 0755); }

bool entry_exists(const fs::path& path) { return platform::entry_type(path).has_value(); }

RenameStep system_rename_step() { return platform::rename_no_replace; }

namespace {

// Moves a replaced version back to `target`, which must be free: by a rename, else (renames that keep
// failing) by a copy that is complete before the version it copies goes. Whether it is back.
bool put_back(const fs::path& backup, const fs::path& target, const RenameStep& rename) {
    if (!entry_exists(backup)) return true;
    if (entry_exists(target)) return false;
    if (!rename(backup, target)) return true;
    if (entry_exists(target)) return false;  // something else took the place meanwhile
    try {
        platform::copy_directory_tree(backup, target, true);
    } catch (const AppError&) {
        (void)platform::remove_tree(target);  // the partial copy; the place was free
        return false;
    }
    (void)platform::remove_tree(backup);
    return true;
}

// The folder of each skill of a commit, kept beside the versions it replaces, so that a sweep that
// finds them without the stage still knows where each goes back.
constexpr std::string_view kBackupList = ".install.json";

void write_backup_list(const fs::path& backup_dir, const std::vector<StagedSkill>& skills) {
    Json listed = Json::array();
    for (const StagedSkill& skill : skills)
        listed.push_back({{"folder", skill.target.parent_path().filename().native()}, {"name", skill.name}});
    write_json_atomic(backup_dir / kBackupList, listed);
}

}  // namespace

void rollback_committed_skills(const std::vector<StagedSkill>& skills, std::size_t count, const RenameStep& rename) {
    for (std::size_t i = count; i-- > 0;) {
        const StagedSkill& skill = skills[i];
        if (entry_exists(skill.target)) (void)platform::remove_tree(skill.target);
        (void)put_back(skill.backup, skill.target, rename);
    }
}

void commit_staged_skills(const std::vector<StagedSkill>& skills, const fs::path& backup_dir, const RenameStep& rename) {
    create_codex_readable_directories(backup_dir);
    write_backup_list(backup_dir, skills);
    auto fail = [&](std::size_t moved, std::error_code error) {
        rollback_committed_skills(skills, moved, rename);
        std::vector<std::string> kept;
        for (const StagedSkill& skill : skills)
            if (entry_exists(skill.backup)) kept.push_back(path_text(skill.backup));
        std::string text = AppError::io(error.value()).text();
        // A folder linked to another disk than the one its st_dev names (a bind mount, say).
        const bool across = error.value() == EXDEV;
        if (across) {
            text = fmt::format("{} lies on another file system than the Codex home; skills are moved there by renaming, "
                               "which can't cross file systems ({})",
                               path_text(skills[moved].target.parent_path()), text);
        }
        if (kept.empty()) {
            (void)platform::remove_tree(backup_dir);
            if (across) text += "; the skills there were left as they were";
        } else {
            // Never deleted before it is back in place: the next start puts it back.
            text = fmt::format("{}; the former version waits in {} and is put back at the next start", text,
                               fmt::join(kept, ", "));
        }
        throw AppError::io_text(std::move(text));
    };
    for (std::size_t i = 0; i < skills.size(); ++i) {
        const StagedSkill& skill = skills[i];
        if (entry_exists(skill.target))
            if (std::error_code error = rename(skill.target, skill.backup)) fail(i, error);
        if (std::error_code error = rename(skill.staged, skill.target)) {
            (void)put_back(skill.backup, skill.target, rename);
            fail(i, error);
        }
    }
    // Renamed before it is removed: a kill part way through the removal must not leave a backup
    // directory that the sweep would take for a commit cut short.
    const std::string name = backup_dir.filename().native();
    const fs::path done = backup_dir.parent_path() /
                          (std::string(kDonePrefix) + (name.starts_with(kBackupPrefix) ? name.substr(kBackupPrefix.size()) : name));
    (void)platform::remove_tree(platform::rename_no_replace(backup_dir, done) ? backup_dir : done);
}

namespace {

// One install runs at a time, so a stage that lists its skills and a backup directory belong to the
// same commit. It was cut short while a listed skill is still staged: every skill that arrived (its
// staged directory, told by its inode) goes, and the version it replaced comes back.
void undo_cut_short_install(const fs::path& codex_home, const fs::path& stage, const std::vector<fs::path>& backups) {
    const Json listed = read_json_or_default(stage / kInstallList, Json());
    if (!listed.is_array()) return;
    bool cut_short = false;
    for (const Json& skill : listed) cut_short |= entry_exists(stage / skill.value("name", ""));
    if (!cut_short) return;
    for (const Json& skill : listed) {
        const std::string name = skill.value("name", "");
        // An update replaces a disabled skill where it lies; nothing else is ever a target.
        const std::string folder = skill.value("folder", "skills");
        if (name.empty() || (folder != "skills" && folder != "disabled-skills")) continue;
        const fs::path target = codex_home / folder / name;
        const auto identity = platform::identity_at(target);
        const bool arrived = !entry_exists(stage / name) && identity && identity->inode == skill.value("inode", ino_t{0});
        if (arrived && platform::remove_tree(target)) continue;
        for (const fs::path& backup : backups) (void)put_back(backup / name, target, system_rename_step());
    }
}

// A commit's former versions once its stage is settled: each whose place is free goes back there; the
// folder goes only when every version in it is back or replaced.
void settle_backup(const fs::path& codex_home, const fs::path& backup) {
    // The list is written before any version moves in: a temporary of it left by a kill is no skill.
    remove_stale_temporary_files(backup, kBackupList);
    std::map<std::string, std::string> folders;
    const Json listed = read_json_or_default(backup / kBackupList, Json());
    if (listed.is_array()) {
        for (const Json& skill : listed) folders[skill.value("name", "")] = skill.value("folder", "skills");
    }
    bool settled = true;
    for (const fs::path& entry : entries_of(backup)) {
        const std::string name = entry.filename().native();
        if (name == kBackupList) continue;
        const auto folder = folders.find(name);
        const std::string where = folder == folders.end() ? "skills" : folder->second;
        if (where != "skills" && where != "disabled-skills") {
            settled = false;
            continue;
        }
        settled &= put_back(entry, codex_home / where / name, system_rename_step()) || entry_exists(codex_home / where / name);
    }
    if (settled) (void)platform::remove_tree(backup);
}

}  // namespace

bool sweep_stages(const fs::path& codex_home) {
    const fs::path kept_root = codex_home / kReplacedFolder;
    const auto unfinished_copies = [&] {
        std::vector<fs::path> copies;
        for (const fs::path& entry : entries_of(kept_root))
            if (entry.filename().native().starts_with(kCopyPrefix)) copies.push_back(entry);
        return copies;
    };
    for (const fs::path& copy : unfinished_copies()) (void)platform::remove_tree(copy);
    std::vector<fs::path> stages;
    std::vector<fs::path> backups;
    for (const fs::path& entry : entries_of(codex_home)) {
        const std::string name = entry.filename().native();
        if (name.starts_with(kStagePrefix)) stages.push_back(entry);
        if (name.starts_with(kBackupPrefix)) backups.push_back(entry);
        if (name.starts_with(kDonePrefix)) (void)platform::remove_tree(entry);
    }
    for (const fs::path& stage : stages) {
        undo_cut_short_install(codex_home, stage, backups);
        (void)platform::remove_tree(stage);
    }
    for (const fs::path& backup : backups) settle_backup(codex_home, backup);
    for (const fs::path& entry : entries_of(codex_home)) {
        const std::string name = entry.filename().native();
        if (name.starts_with(kStagePrefix) || name.starts_with(kBackupPrefix) || name.starts_with(kDonePrefix)) return false;
    }
    return unfinished_copies().empty();
}

void remove_skill_install_leftovers(const fs::path& codex_home, const fs::path& data_dir) {
    for (const fs::path& entry : entries_of(data_dir)) {
        const std::string name = entry.filename().native();
        const bool extraction = name.size() == 10 && name.starts_with(".tmp") &&
                                std::all_of(name.begin() + 4, name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
        if (extraction && platform::entry_type(entry) == platform::EntryType::Directory) (void)platform::remove_tree(entry);
    }
    (void)sweep_stages(codex_home);
}

void remove_every_skill_install_leftover(const AppPaths& paths) {
    remove_skill_install_leftovers(paths.default_codex_home, paths.data_dir);
    std::vector<fs::path> homes;
    try {
        homes = read_stage_homes(paths);
    } catch (const AppError&) {
        return;  // kept for a start that can read it
    }
    std::vector<fs::path> left;
    for (const fs::path& home : homes) {
        // A home that is gone holds nothing; one that can't be listed now is swept at a later start.
        if (!exists_at(home)) continue;
        bool swept = false;
        try {
            (void)platform::list_directory(home);
            swept = sweep_stages(home);
        } catch (const AppError&) {
        }
        if (!swept) left.push_back(home);
    }
    if (left.size() == homes.size()) return;
    try {
        write_stage_homes(paths, left);
    } catch (const AppError&) {
    }
}

fs::path create_install_stage(const fs::path& codex_home) { return create_unique_directory(codex_home, kStagePrefix); }

fs::path new_backup_dir(const fs::path& codex_home) {
    std::string backup_name(kBackupPrefix);
    for (char c : random_uuid_v4())
        if (c != '-') backup_name += c;
    return codex_home / backup_name;
}

void write_install_list(const fs::path& stage, const std::vector<StagedSkill>& staged) {
    Json listed = Json::array();
    for (const StagedSkill& skill : staged) {
        const auto identity = platform::identity_at(skill.staged);
        listed.push_back({{"folder", skill.target.parent_path().filename().native()},
                          {"inode", identity ? identity->inode : 0},
                          {"name", skill.name}});
    }
    write_json_atomic(stage / kInstallList, listed);
}

fs::path keep_replaced_copy(const fs::path& codex_home, const fs::path& target, const std::string& name,
                            platform::RemovedAtEnd& until_installed) {
    const fs::path kept_root = codex_home / kReplacedFolder;
    create_codex_readable_directories(kept_root);
    std::string suffix = random_uuid_v4();
    std::erase(suffix, '-');
    suffix.resize(12);
    const fs::path partial = until_installed.add(kept_root / (std::string(kCopyPrefix) + name + "-" + suffix));
    const fs::path kept = kept_root / (name + "-" + suffix);
    if (platform::entry_type(target) == platform::EntryType::Link)
        platform::copy_link(target, partial);
    else
        platform::copy_directory_tree(target, partial, true);
    if (std::error_code error = platform::rename_no_replace(partial, kept)) throw with_file_named(kept, AppError::io(error.value()));
    return until_installed.add(kept);
}

}  // namespace hl
