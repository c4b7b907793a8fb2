// toggle_codex_skill: moves a user skill between skills and disabled-skills and records its state.

#include <algorithm>

#include <fmt/core.h>

#include "engine/engine.h"
#include "platform/files.h"
#include "platform/private_directory.h"
#include "platform/file_tree.h"
#include "skills/skill_move.h"
#include "skills/skill_scan.h"
#include "skills/skill_store.h"
#include "skills/skills_operations.h"
#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "util/path_text.h"
#include "util/text.h"
#include "platform/clock.h"

namespace hl {
namespace {

// The skill's path below `root`, component by component; nothing when it does not lie below it.
std::optional<fs::path> path_below(const fs::path& directory, const fs::path& root) {
    auto part = directory.begin();
    for (const fs::path& root_part : root) {
        if (root_part.empty()) continue;
        while (part != directory.end() && part->empty()) ++part;
        if (part == directory.end() || *part != root_part) return std::nullopt;
        ++part;
    }
    fs::path relative;
    for (; part != directory.end(); ++part) {
        if (part->empty() || *part == ".") continue;
        if (*part == "..") return std::nullopt;
        relative /= *part;
    }
    return relative;
}

// Codex reads skills from here: never writable by others, whatever the umask.
void create_directory_once(const fs::path& path) { create_directories_with_mode(path, 0755); }

// Creates the target's missing parents from `root` down. The root may be a link that the user set up;
// every part below it that exists must be a real directory, since a link there would carry the skill
// out of the skills folders.
void prepare_target_parents(const fs::path& root, const fs::path& relative) {
    if (relative.empty()) return;
    if (!is_directory_at(root)) create_directory_once(root);
    fs::path at = root;
    for (auto part = relative.begin(); std::next(part) != relative.end(); ++part) {
        at /= *part;
        std::optional<platform::EntryType> type = platform::entry_type(at);
        if (!type)
            create_directory_once(at);
        else if (*type != platform::EntryType::Directory)
            throw AppError::message("skill is outside the managed skill directory");
    }
}

}  // namespace

Json toggle_codex_skill(Engine& engine, const ToggleCodexSkillArgs& arguments) {
    const fs::path home = resolve_codex_home(engine.paths, arguments.config_dir);
    const std::string& id = arguments.id;
    const bool enable = arguments.enabled;

    const std::vector<SkillEntry> skills = scan_skills(home);
    const auto matches = [&](const SkillEntry& entry) { return entry.id == id && entry.enabled != enable; };
    // A user's folder may be named like a system skill's id; it is the one a toggle can mean.
    auto skill = std::find_if(skills.begin(), skills.end(),
                              [&](const SkillEntry& entry) { return matches(entry) && !entry.system; });
    if (skill == skills.end()) {
        if (std::any_of(skills.begin(), skills.end(), [&](const SkillEntry& entry) { return matches(entry); }))
            throw AppError::message("system skills cannot be toggled");
        throw AppError::message("skill not found");
    }
    // Listed as neither on nor off: Codex loads it from neither folder.
    if (skill->codex_refusal)
        throw AppError::message("Codex ignores the skill " + skill->name + " (" + *skill->codex_refusal +
                                "); fix its SKILL.md first");

    const fs::path source_root = home / (enable ? "disabled-skills" : "skills");
    const fs::path target_root = home / (enable ? "skills" : "disabled-skills");
    const fs::path directory = skill->directory;
    const std::optional<fs::path> relative = path_below(directory, source_root);
    if (!relative) throw AppError::message("skill is outside the managed skill directory");
    // Its folder would be skills itself: moving it would take every other skill along, Codex's .system
    // skills included.
    if (!enable && relative->empty())
        throw AppError::message("a skill whose SKILL.md lies directly in skills cannot be disabled; move it into a "
                                "folder of its own first");
    const fs::path target = relative->empty() ? target_root : target_root / *relative;

    prepare_target_parents(target_root, *relative);
    // Two folders of one name: neither is moved onto the other, and the user is told which two they are.
    if (platform::entry_type(target))
        throw AppError::message(fmt::format("{} can't be switched {}: {} already holds a folder of that name; remove or "
                                            "rename one of the two first",
                                            path_text(directory), enable ? "on" : "off", path_text(target)));

    SQLite::Database db = open_app_db(engine.paths);
    ScopedTransaction transaction(db, ScopedTransaction::Start::Immediate);
    set_skill_row_enabled(db, id, enable, now_rfc3339());
    move_dir(directory, target);
    try {
        transaction.commit();
    } catch (const AppError&) {
        try {
            move_dir(target, directory);
        } catch (const AppError&) {
            // The commit's error is the one to report; the skill then stays at its new place.
        }
        throw;
    }
    return skills_mcp_state(engine.paths, home);
}

}  // namespace hl
