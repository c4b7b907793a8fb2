#pragma once
// Installing the skills of an archive into a Codex home: extracted under limits, staged inside the
// home, then moved into `skills` as one unit that is undone when a move fails.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "skills/skill_install_commit.h"
#include "skills/skill_records.h"

namespace hl {

namespace fs = std::filesystem;

struct AppPaths;

inline constexpr std::string_view kSkillProvenanceFile = ".harborlite-source.json";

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
