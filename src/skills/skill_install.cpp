#include "skills/skill_install.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <map>
#include <set>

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
#include "skills/skill_archive.h"
#include "skills/skill_front_matter.h"
#include "skills/skill_stage_homes.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "util/path_names.h"
#include "util/path_text.h"
#include "util/text.h"
#include "util/utf8.h"
#include "util/utf8_lossy.h"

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

bool holds_manifest(const fs::path& directory) {
    return platform::entry_type(directory / kSkillManifest) == platform::EntryType::File;
}

// Codex reads skills from here: never writable by others, whatever the umask.
void create_codex_readable_directories(const fs::path& path) { create_directories_with_mode(path, 0755); }

bool entry_exists(const fs::path& path) { return platform::entry_type(path).has_value(); }

std::string root_skill_name(const fs::path& root) {
    std::string text;
    try {
        text = utf8_lossy(read_file_bytes(root / kSkillManifest));
    } catch (const AppError&) {
    }
    return slugify(extract_skill_front_matter(text).name, "skill");
}

std::string directory_name(const fs::path& directory) {
    std::optional<std::string> name = path_file_name(directory);
    return slugify(name && is_valid_utf8(*name) ? *name : "skill", "skill");
}

}  // namespace

std::vector<fs::path> collect_skill_dirs(const fs::path& root) {
    std::set<fs::path> found;
    if (holds_manifest(root)) found.insert(root);
    platform::walk_whole_tree(root, [&](const fs::path& path, platform::EntryType type) {
        if (type == platform::EntryType::File && path.filename().native() == kSkillManifest) found.insert(path.parent_path());
    });
    std::vector<fs::path> dirs(found.begin(), found.end());
    sort_paths(dirs);
    return dirs;
}

std::vector<std::string> skill_install_names(const fs::path& root, const std::vector<fs::path>& dirs,
                                             const SkillSource* source) {
    std::vector<std::string> names;
    if (source != nullptr && dirs.size() == 1) {
        names.push_back(slugify(source->repo.empty() ? "skill" : source->repo, "skill"));
        return names;
    }
    // The extraction directory's own name is a random one of the program's; a skill at the archive's
    // root is named after itself instead.
    for (const fs::path& dir : dirs) names.push_back(same_path_components(dir, root) ? root_skill_name(dir) : directory_name(dir));
    return names;
}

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

namespace {

// Sweeps one home's stages, backups and unfinished copies of replaced skills; whether none of them is
// left there.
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

}  // namespace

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

namespace {

// An archive's skills, extracted under limits into a directory that `temporary` removes.
struct ExtractedSkills {
    std::vector<fs::path> dirs;
    std::vector<std::string> names;
};

ExtractedSkills extract_archive_skills(const AppPaths& paths, std::string_view archive, const SkillSource* source,
                                       platform::RemovedAtEnd& temporary) {
    if (archive.size() > kSkillArchiveLimit) throw AppError::message("ZIP exceeds backend limit of 20971520 bytes");
    const fs::path extracted = temporary.add(create_unique_directory(paths.data_dir, ".tmp"));
    extract_zip_safely(archive, extracted);
    ExtractedSkills skills;
    skills.dirs = collect_skill_dirs(extracted);
    if (skills.dirs.empty()) throw AppError::message("ZIP contains no SKILL.md");
    skills.names = skill_install_names(extracted, skills.dirs, source);
    return skills;
}

// The commit moves skills between `folder` and the stage beside it in the home by renames, which can't
// cross file systems: a folder linked to another disk is refused before anything is staged, where a
// copy would leave the skill half replaced whenever the copy is cut short.
void require_same_file_system(const fs::path& codex_home, const fs::path& folder) {
    const auto home = platform::identity_at(codex_home);
    const auto there = platform::identity_at(folder);
    if (home && there && home->device != there->device) {
        throw AppError::message(fmt::format("{} lies on another file system than the Codex home {}; skills are moved "
                                            "there by renaming, which can't cross file systems; nothing was changed",
                                            path_text(folder), path_text(codex_home)));
    }
}

// Stage and backup live in the home, beside `skills`, so that the commit's moves are renames.
fs::path new_backup_dir(const fs::path& codex_home) {
    std::string backup_name(kBackupPrefix);
    for (char c : random_uuid_v4())
        if (c != '-') backup_name += c;
    return codex_home / backup_name;
}

// Written before the commit so that the start-up sweep can tell a commit cut short and undo it.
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

StagedSkill stage_skill(const fs::path& dir, std::string name, const fs::path& target, const fs::path& stage,
                        const fs::path& backup_dir, const SkillSource* source) {
    StagedSkill skill{name, target, stage / name, backup_dir / name};
    platform::copy_directory_tree(dir, skill.staged, false);
    // Provenance is ours to write: one that came inside the archive would point later updates at a
    // repository the user never chose.
    std::vector<fs::path> carried;
    platform::walk_whole_tree(skill.staged, [&](const fs::path& path, platform::EntryType type) {
        if (type == platform::EntryType::File && path.filename().native() == kSkillProvenanceFile) carried.push_back(path);
    });
    for (const fs::path& path : carried) remove_file_if_exists(path);
    if (source != nullptr) write_json_atomic(skill.staged / kSkillProvenanceFile, Json(*source));
    return skill;
}

bool same_source(const SkillSource& a, const SkillSource& b) {
    // GitHub names owners and repositories without regard to letter case; branches are exact.
    return ascii_lower(a.owner) == ascii_lower(b.owner) && ascii_lower(a.repo) == ascii_lower(b.repo) &&
           a.branch == b.branch;
}

// Whether the skill folder at `target` is one this install may replace unasked: one the program
// installed from the same source, and no link. A ZIP has no source to compare, so it replaces nothing
// unasked.
bool installed_from(const fs::path& target, const SkillSource* source) {
    // A link is the user's own arrangement: replacing it by a folder is asked first.
    if (source == nullptr || platform::entry_type(target) == platform::EntryType::Link) return false;
    const std::optional<SkillSource> recorded =
        skill_source_from_json(read_json_or_default(target / kSkillProvenanceFile, nullptr));
    return recorded && same_source(*recorded, *source);
}

// A copy of a skill folder about to be replaced, in `replaced-skills` of the home (Codex reads no
// skills there): a link is kept as the link. It is made under a temporary name and renamed to its own
// once whole, so a kill part way leaves no half copy that looks like the user's skill, only a
// temporary the next sweep removes.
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

}  // namespace

SkillInstallResult install_skills_from_zip(const AppPaths& paths, std::string_view archive, const fs::path& codex_home,
                                          const SkillSource* source, bool replace, const RenameStep& rename) {
    platform::RemovedAtEnd temporary;
    const ExtractedSkills found = extract_archive_skills(paths, archive, source, temporary);
    const fs::path skills_root = codex_home / "skills";
    const fs::path disabled_root = codex_home / "disabled-skills";
    create_codex_readable_directories(skills_root);
    require_same_file_system(codex_home, skills_root);
    // A skill switched off is updated where it is, and stays off: a second copy in skills would make
    // one folder name two skills.
    const auto target_of = [&](const std::string& name) {
        return !entry_exists(skills_root / name) && entry_exists(disabled_root / name) ? disabled_root / name
                                                                                      : skills_root / name;
    };
    record_stage_home(paths, codex_home);
    (void)sweep_stages(codex_home);
    const fs::path stage = temporary.add(create_unique_directory(codex_home, kStagePrefix));
    const fs::path backup_dir = new_backup_dir(codex_home);

    std::vector<StagedSkill> staged;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < found.dirs.size(); ++i) {
        const std::string& name = found.names[i];
        if (!seen.insert(name).second) throw AppError::message("ZIP contains duplicate skill name: " + name);
        const fs::path target = target_of(name);
        if (target.parent_path() == disabled_root) require_same_file_system(codex_home, disabled_root);
        staged.push_back(stage_skill(found.dirs[i], name, target, stage, backup_dir, source));
    }
    const auto shown_name = [&](const StagedSkill& skill) {
        return skill.target.parent_path() == disabled_root ? "disabled-skills/" + skill.name : skill.name;
    };
    std::vector<const StagedSkill*> foreign;
    for (const StagedSkill& skill : staged)
        if (platform::entry_type(skill.target) && !installed_from(skill.target, source)) foreign.push_back(&skill);
    if (!foreign.empty() && !replace) {
        std::string names;
        for (const StagedSkill* skill : foreign) names += (names.empty() ? "" : ", ") + shown_name(*skill);
        throw AppError::message(std::string(kNotFromThisSource) + names +
                                " (install again with replace to keep a copy and replace it)");
    }
    SkillInstallResult result;
    platform::RemovedAtEnd copies;
    for (const StagedSkill* skill : foreign)
        result.kept.push_back({shown_name(*skill), keep_replaced_copy(codex_home, skill->target, skill->name, copies)});
    write_install_list(stage, staged);
    commit_staged_skills(staged, backup_dir, rename);
    // Installed: the copies stay where the answer names them.
    copies.release();

    for (StagedSkill& skill : staged) {
        if (skill.target.parent_path() == disabled_root) result.switched_off.push_back(skill.name);
        result.names.push_back(std::move(skill.name));
    }
    return result;
}

void replace_skill_from_zip(const AppPaths& paths, std::string_view archive, const fs::path& codex_home,
                            const fs::path& installed, const SkillSource& source, const RenameStep& rename) {
    platform::RemovedAtEnd temporary;
    const ExtractedSkills found = extract_archive_skills(paths, archive, &source, temporary);
    const std::string name = path_file_name(installed).value_or("");
    std::optional<std::size_t> match;
    for (std::size_t i = 0; i < found.names.size() && !match; ++i)
        if (found.names[i] == name) match = i;
    if (!match)
        throw AppError::message("the repository no longer holds a skill installed as " + name +
                                "; the skill was left as it was");
    require_same_file_system(codex_home, installed.parent_path());
    record_stage_home(paths, codex_home);
    (void)sweep_stages(codex_home);
    const fs::path stage = temporary.add(create_unique_directory(codex_home, kStagePrefix));
    const fs::path backup_dir = new_backup_dir(codex_home);
    const std::vector<StagedSkill> staged{stage_skill(found.dirs[*match], name, installed, stage, backup_dir, &source)};
    // The installed provenance file goes on as it is, with whatever else it holds besides the source.
    const fs::path provenance = installed / kSkillProvenanceFile;
    if (is_regular_file_at(provenance)) copy_file_atomic(provenance, staged.front().staged / kSkillProvenanceFile);
    write_install_list(stage, staged);
    commit_staged_skills(staged, backup_dir, rename);
}

}  // namespace hl
