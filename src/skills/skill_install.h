#pragma once
// Installing the skills of an archive into a Codex home: extracted under limits, staged inside the
// home, then moved into `skills` as one unit that is undone when a move fails.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "skills/skill_records.h"

namespace hl {

namespace fs = std::filesystem;

struct AppPaths;

inline constexpr std::string_view kSkillProvenanceFile = ".harborlite-source.json";

// One skill of an install on its way into the skills directory.
struct StagedSkill {
    std::string name;
    fs::path target;  // skills/{name}
    fs::path staged;  // {stage directory}/{name}
    fs::path backup;  // {backup directory}/{name}: where a replaced version waits for the commit's end
};

// The directories at or below `root` that directly hold a regular file "SKILL.md" (exact name; links
// don't count, never followed), in path order. A directory that can't be listed is the Io error naming
// it: an install never leaves out part of the archive it was given.
std::vector<fs::path> collect_skill_dirs(const fs::path& root);

// The names the skills of these directories (of an archive extracted to `root`) are installed under.
// With a source and exactly one directory, the slug of the source's `repo`; otherwise the slug of each
// directory's own name. A skill at `root` itself is named after its front matter's `name`. A name is
// never empty and never holds a separator.
std::vector<std::string> skill_install_names(const fs::path& root, const std::vector<fs::path>& dirs,
                                             const SkillSource* source);

// The rename of the commit, replaceable so tests can make a move fail.
using RenameStep = std::function<std::error_code(const fs::path& from, const fs::path& to)>;
RenameStep system_rename_step();

// Moves every staged skill to its target, a replaced version first going to its backup path inside
// `backup_dir` (created here, removed when the commit ends with the versions it kept). When a move
// fails, every skill moved so far is taken out again and its former version put back, and the move's
// Io error is thrown; one that can't cross file systems (EXDEV) says that the folder lies on another
// file system than the Codex home.
void commit_staged_skills(const std::vector<StagedSkill>& skills, const fs::path& backup_dir,
                          const RenameStep& rename = system_rename_step());

// Undoes the moves of the first `count` skills, last first; every failure is ignored.
void rollback_committed_skills(const std::vector<StagedSkill>& skills, std::size_t count,
                               const RenameStep& rename = system_rename_step());

// What a killed install leaves in the home: its stage directory is removed, a copy of a replaced skill
// not yet whole (under its temporary name in `replaced-skills`) goes, and a commit cut short is
// undone for every skill it had moved aside (the new version goes, the former one comes back). Failures
// are ignored: the next sweep tries again. The extraction directories of skill archives (".tmp" and six
// letters or digits) in `data_dir` go too. Only while no install runs.
void remove_skill_install_leftovers(const fs::path& codex_home, const fs::path& data_dir);

// remove_skill_install_leftovers for the default Codex home and for every other home an install staged
// skills in (recorded in the data directory before its first stage there); a home leaves the record
// once nothing of an install is left in it. A record that can't be read now is kept.
void remove_every_skill_install_leftover(const AppPaths& paths);

// The start of the refusal to replace skill folders the program did not install from this source;
// the folders' install names follow, separated by ", ".
inline constexpr std::string_view kNotFromThisSource = "skill folder not installed from this source: ";

struct KeptSkillCopy {
    std::string name;
    fs::path copy;
};
struct SkillInstallResult {
    std::vector<std::string> names;  // in install order
    std::vector<KeptSkillCopy> kept;  // copies of the folders replaced on request
    std::vector<std::string> switched_off;  // names installed over a folder in disabled-skills, still off
};

// Installs the skills of `archive` into `codex_home`/skills; a name that only `disabled-skills` holds is
// installed there instead, so the skill stays off (listed in switched_off). With `source`, each
// installed skill gets it as its provenance file; a provenance file inside the archive is dropped. A
// skill folder already at a target is replaced unasked only when its provenance names the same source
// and it is no link; otherwise the install is refused (kNotFromThisSource, a folder of disabled-skills
// named "disabled-skills/{name}") unless `replace`, and then such a folder is first copied to
// `replaced-skills/{name}-{random}` of the home (a link as the link). The extraction directory (in
// the data directory) and the stage directory (in the home) are removed on every path; a failure
// before the commit leaves the skills directory as it was. What an earlier install left in the home is
// swept first. A `skills` folder on another file system than the home is refused. Errors: "ZIP exceeds backend limit of
// 20971520 bytes", those of extract_zip_safely, "ZIP contains no SKILL.md", "ZIP contains duplicate
// skill name: {name}", the refusal, and Io errors.
SkillInstallResult install_skills_from_zip(const AppPaths& paths, std::string_view archive, const fs::path& codex_home,
                                          const SkillSource* source, bool replace,
                                          const RenameStep& rename = system_rename_step());

// Replaces the installed skill directory `installed` (in skills or disabled-skills, so its state
// stays) with the archive's skill of the same install name, as one commit. Its provenance file goes
// on as it is (whatever else it holds with it); without one, `source` is recorded. When the archive
// holds no such skill (the repository's layout changed) nothing is changed: "the repository no longer
// holds a skill installed as {name}; the skill was left as it was".
void replace_skill_from_zip(const AppPaths& paths, std::string_view archive, const fs::path& codex_home,
                            const fs::path& installed, const SkillSource& source,
                            const RenameStep& rename = system_rename_step());

}  // namespace hl
