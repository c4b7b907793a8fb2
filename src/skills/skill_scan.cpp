#include "skills/skill_scan.h"

#include <algorithm>
#include <set>

#include "platform/file_tree.h"
#include "skills/skill_front_matter.h"
#include "util/distinct_slug.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "platform/posix_files.h"
#include "platform/json_files.h"
#include "skills/skill_orderings.h"
#include "util/hashing.h"
#include "util/path_names.h"
#include "util/path_text.h"
#include "util/text.h"
#include "util/utf8.h"
#include "util/utf8_lossy.h"

namespace hl {
namespace {

constexpr std::string_view kProvenance = ".harborlite-source.json";

std::string manifest_text(const fs::path& path) {
    try {
        return utf8_lossy(read_file_bytes(path));
    } catch (const AppError&) {
        return {};
    }
}

// The text after the first "# " heading line of the body (deeper headings don't count).
std::string first_heading(std::string_view body) {
    for (std::string_view rest = body; !rest.empty();) {
        std::size_t end = rest.find('\n');
        std::string_view line = trim_unicode(rest.substr(0, end));
        if (line.size() >= 2 && line.starts_with("# ")) return std::string(line.substr(2));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return {};
}

std::string first_paragraph_line(std::string_view body) {
    for (std::string_view rest = body; !rest.empty();) {
        std::size_t end = rest.find('\n');
        std::string_view line = trim_unicode(rest.substr(0, end));
        if (!line.empty() && !line.starts_with('#')) return std::string(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return {};
}

SkillEntry read_skill(const fs::path& root, const fs::path& manifest, bool enabled) {
    const fs::path directory = manifest.parent_path();
    if (!is_valid_utf8(directory.native()))
        throw AppError::io_text("skill directory path is not valid UTF-8: " + path_text(directory));

    std::vector<std::string> parts;
    for (const fs::path& part : directory.lexically_relative(root))
        if (part != ".") parts.push_back(part.native());
    SkillEntry entry;
    entry.enabled = enabled;
    entry.system = !parts.empty() && parts.front() == ".system";

    entry.id = skill_folder_id(parts);

    const SkillFrontMatter front = extract_skill_front_matter(manifest_text(manifest));
    entry.codex_refusal = codex_skill_refusal(front);
    std::string heading = front.found ? std::string() : first_heading(front.body);
    std::optional<std::string> directory_name = path_file_name(directory);
    // Codex names a skill whose front matter has no name after its folder.
    if (!trim_unicode(front.name).empty())
        entry.name = front.name;
    else if (!heading.empty())
        entry.name = heading;
    else
        entry.name = directory_name.value_or("Skill");
    entry.description = !front.description.empty() ? front.description : first_paragraph_line(front.body);

    entry.directory = directory.native();
    entry.content_hash = skill_content_hash(directory);
    entry.source = skill_source_from_json(read_json_or_default(directory / kProvenance, nullptr));
    return entry;
}

}  // namespace

std::string skill_folder_id(const std::vector<std::string>& parts) {
    // One id per folder, the same below either root: folders whose names slug alike ("My Skill" and
    // "my-skill", any two in Chinese) keep ids of their own.
    const bool system = !parts.empty() && parts.front() == ".system";
    std::string joined;
    for (std::size_t i = system ? 1 : 0; i < parts.size(); ++i) joined += (joined.empty() ? "" : "/") + parts[i];
    return system ? "system-system" + (joined.empty() ? "" : "-" + distinct_slug(joined, "skill"))
                  : distinct_slug(joined, "skill");
}

// Every regular file of that name, and the one directly in a linked folder (a skill kept elsewhere, as
// Codex loads it).
std::vector<fs::path> skill_manifests_below(const fs::path& root) {
    std::vector<fs::path> found;
    platform::walk_tree(root, [&](const fs::path& path, platform::EntryType type) {
        if (type == platform::EntryType::File && path.filename().native() == kSkillManifest) found.push_back(path);
        if (type == platform::EntryType::Link && is_directory_at(path) &&
            platform::entry_type(path / kSkillManifest) == platform::EntryType::File)
            found.push_back(path / kSkillManifest);
    });
    sort_paths(found);
    return found;
}

std::vector<SkillEntry> scan_skills(const fs::path& codex_home) {
    std::vector<SkillEntry> entries;
    std::set<std::string> enabled_ids;
    for (auto [root_name, enabled] : {std::pair{"skills", true}, std::pair{"disabled-skills", false}}) {
        const fs::path root = codex_home / root_name;
        for (const fs::path& manifest : skill_manifests_below(root)) {
            SkillEntry& entry = entries.emplace_back(read_skill(root, manifest, enabled));
            // A folder in both roots is two skills: the one Codex loads keeps the folder's id.
            if (enabled)
                enabled_ids.insert(entry.id);
            else if (enabled_ids.contains(entry.id))
                entry.id += kDisabledTwinSuffix;
        }
    }
    sort_skills(entries);
    return entries;
}

std::string skill_content_hash(const fs::path& directory) {
    std::vector<fs::path> files;
    platform::walk_tree(directory, [&](const fs::path& path, platform::EntryType type) {
        if (type == platform::EntryType::File && path.filename().native() != kProvenance) files.push_back(path);
    });
    sort_paths(files);
    Sha256 digest;
    for (const fs::path& file : files) {
        std::string relative = utf8_lossy(file.lexically_relative(directory).generic_string());
        std::replace(relative.begin(), relative.end(), '\\', '/');
        digest.update(relative);
        // Block by block: memory stays bounded whatever the size of a file in the skill.
        platform::read_file_blocks(file, [&](std::string_view block) { digest.update(block); });
    }
    return digest.finish_hex();
}

}  // namespace hl
