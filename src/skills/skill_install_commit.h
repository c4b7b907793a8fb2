#pragma once
// The crash-safety protocol of a skill install: staged skills move into the home as one unit that is
// undone when a move fails, and each step leaves on disk (the stage's list of its skills, the backup
// list beside the replaced versions, a copy's temporary name) what the next start's sweep needs to
// finish or undo an install a kill cut short.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace hl {

namespace fs = std::filesystem;

struct AppPaths;

namespace platform {
class RemovedAtEnd;
}

// One skill of an install on its way into the skills directory.
struct StagedSkill {
    std::string name;
    fs::path target;  // skills/{name}
    fs::path staged;  // {stage directory}/{name}
    fs::path backup;  // {backup directory}/{name}: where a replaced version waits for the commit's end
};

// Codex reads skills from here: never writable by others, whatever the umask.
void create_codex_readable_directories(const fs::path& path);

// Whether anything, a link included, is at `path`.
bool entry_exists(const fs::path& path);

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

// Sweeps one home's stages, backups and unfinished copies of replaced skills; whether none of them is
// left there.
bool sweep_stages(const fs::path& codex_home);

// A new stage directory in the home, beside `skills`, so that the commit's moves are renames.
fs::path create_install_stage(const fs::path& codex_home);

// The path of a new backup directory in the home, beside `skills` for the same reason (the commit
// creates it).
fs::path new_backup_dir(const fs::path& codex_home);

// Written before the commit so that the start-up sweep can tell a commit cut short and undo it.
void write_install_list(const fs::path& stage, const std::vector<StagedSkill>& staged);

// A copy of a skill folder about to be replaced, in `replaced-skills` of the home (Codex reads no
// skills there): a link is kept as the link. It is made under a temporary name and renamed to its own
// once whole, so a kill part way leaves no half copy that looks like the user's skill, only a
// temporary the next sweep removes. `until_installed` removes the copy unless released.
fs::path keep_replaced_copy(const fs::path& codex_home, const fs::path& target, const std::string& name,
                            platform::RemovedAtEnd& until_installed);

}  // namespace hl
