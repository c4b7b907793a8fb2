#include "skills/skill_install.h"

#include <algorithm>
#include <set>

#include <fmt/core.h>

#include "platform/file_tree.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "platform/private_directory.h"
#include "platform/regular_file.h"
#include "platform/removed_at_end.h"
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

bool holds_manifest(const fs::path& directory) {
    return platform::entry_type(directory / kSkillManifest) == platform::EntryType::File;
}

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
    const fs::path stage = temporary.add(create_install_stage(codex_home));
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
    const fs::path stage = temporary.add(create_install_stage(codex_home));
    const fs::path backup_dir = new_backup_dir(codex_home);
    const std::vector<StagedSkill> staged{stage_skill(found.dirs[*match], name, installed, stage, backup_dir, &source)};
    // The installed provenance file goes on as it is, with whatever else it holds besides the source.
    const fs::path provenance = installed / kSkillProvenanceFile;
    if (is_regular_file_at(provenance)) copy_file_atomic(provenance, staged.front().staged / kSkillProvenanceFile);
    write_install_list(stage, staged);
    commit_staged_skills(staged, backup_dir, rename);
}

}  // namespace hl
