#pragma once
// The skills of one Codex home as the skill list shows them, read from the file system alone.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "skills/skill_records.h"

namespace hl {

namespace fs = std::filesystem;

// The SkillEntry records of the skill directories below `skills` (enabled) and `disabled-skills` (disabled) of the Codex home,
// ordered by sort_skills. A skill directory directly holds a regular file "SKILL.md"; a link to such a
// directory is a skill too (listed at the link), but the walk never goes on below a link, and
// unreadable entries are passed over. Ids are one per folder (distinct_slug of its path below the root),
// the same below either root; a folder of `disabled-skills` whose path is in `skills` too has that id
// followed by kDisabledTwinSuffix. Fails with a file-system error when a skill's file can't be read, or
// when a skill directory's path is not UTF-8.
std::vector<SkillEntry> scan_skills(const fs::path& codex_home);

// No folder id holds "~" but a hashed one's, and that is followed by hex digits only.
inline constexpr std::string_view kDisabledTwinSuffix = "~disabled";

// The id of the skill folder whose path below its skills root has these components (none for the root
// itself; ".system" first for Codex's own skills).
std::string skill_folder_id(const std::vector<std::string>& parts);

// Every SKILL.md below `root` that makes a skill (a regular file, or the one directly in a linked
// folder), in path order; the walk enters no link. Nothing for a missing root.
std::vector<fs::path> skill_manifests_below(const fs::path& root);

// SHA-256 over every regular file below `directory` (links and ".harborlite-source.json" left out), in
// path order, each as its relative path with "/" separators followed by its bytes.
std::string skill_content_hash(const fs::path& directory);

}  // namespace hl
