// install_skill_zip, install_skill_github, update_codex_skill and check_skill_updates.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/private_directory.h"
#include "platform/removed_at_end.h"
#include "platform/system_paths.h"
#include "skills/skill_archive_input.h"
#include "skills/github_source.h"
#include "skills/skill_archive.h"
#include "skills/skill_install.h"
#include "skills/mcp_servers.h"
#include "skills/skill_scan.h"
#include "skills/skills_operations.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "util/path_names.h"
#include "util/path_text.h"

namespace hl {
namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

fs::path home_of(const Engine& engine, const std::optional<std::string>& config_dir) {
    return resolve_codex_home(engine.paths, config_dir);
}

// The skills are in place once this runs: a failure to list them after says so, with where any
// replaced folder was kept, rather than that the install failed.
Json installed(const AppPaths& paths, const fs::path& home, std::string message) {
    try {
        return Json{{"message", message}, {"state", register_skills_mcp(paths, home)}};
    } catch (const AppError& failure) {
        throw AppError(failure.kind(), "the skill install is complete, but " + failure.text() + " (" + message + ")");
    }
}

// What the answer adds to the names: where the folders replaced on request were copied, and which
// skills were switched off and stay so.
std::string install_notes(const SkillInstallResult& result) {
    std::string text;
    for (const KeptSkillCopy& kept : result.kept)
        text += "; the former " + kept.name + " is kept in " + path_text(kept.copy);
    for (const std::string& name : result.switched_off)
        text += "; " + name + " is switched off: its folder in disabled-skills was updated in place";
    return text;
}

std::string display_name(const SkillEntry& entry) { return entry.name.empty() ? "Skill" : entry.name; }

// A failed replace leaves the skill where it was, or its former version waiting in the home for the next
// start; only where neither is in place does the safety copy come back. An existing skill is never
// removed to make room for it.
void restore_directory(const fs::path& directory, const fs::path& copy) {
    if (!platform::entry_type(directory)) platform::copy_directory_tree(copy, directory, true);
}

// The digest of the archive's version of one installed skill: the archive's skill directory that an
// install would give the installed directory's name, else the first in path order.
std::string remote_skill_hash(const Engine& engine, const SkillEntry& entry, const SkillSource& source) {
    const std::string bytes = download_github_archive(engine.http_client, engine.hosts, source);
    platform::RemovedAtEnd temporary;
    const fs::path extracted = temporary.add(create_unique_directory(engine.paths.data_dir, ".tmp"));
    extract_zip_safely(bytes, extracted);
    const std::vector<fs::path> dirs = collect_skill_dirs(extracted);
    if (dirs.empty()) throw AppError::message("GitHub archive contains no SKILL.md");
    const std::vector<std::string> names = skill_install_names(extracted, dirs, &source);
    const std::optional<std::string> installed_name = path_file_name(fs::path(entry.directory));
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (installed_name && names[i] == *installed_name) {
            chosen = i;
            break;
        }
    return skill_content_hash(dirs[chosen]);
}

}  // namespace

Json install_skill_zip(Engine& engine, const InstallSkillZipArgs& arguments) {
    const std::string bytes = decode_zip_bytes(arguments.bytes);
    const fs::path home = home_of(engine, arguments.config_dir);
    const SkillInstallResult result =
        install_skills_from_zip(engine.paths, bytes, home, nullptr, arguments.replace.value_or(false));
    return installed(engine.paths, home, "Installed: " + joined(result.names) + install_notes(result));
}

Json install_skill_github(Engine& engine, const InstallSkillGithubArgs& arguments) {
    const SkillSource source =
        parse_github_repository(arguments.repository, arguments.branch, engine.hosts.github_host);
    const fs::path home = home_of(engine, arguments.config_dir);
    const std::string bytes = download_github_archive(engine.http_client, engine.hosts, source);
    const SkillInstallResult result =
        install_skills_from_zip(engine.paths, bytes, home, &source, arguments.replace.value_or(false));
    return installed(engine.paths, home, "Installed from GitHub: " + joined(result.names) + install_notes(result));
}

Json update_codex_skill(Engine& engine, const UpdateCodexSkillArgs& arguments) {
    const fs::path home = home_of(engine, arguments.config_dir);
    const std::string_view id = arguments.id;
    const std::vector<SkillEntry> skills = scan_skills(home);
    const auto found = std::find_if(skills.begin(), skills.end(),
                                    [&](const SkillEntry& entry) { return entry.id == id && entry.source; });
    if (found == skills.end()) throw AppError::message("managed GitHub skill not found");
    const SkillEntry& entry = *found;
    const SkillSource& source = *entry.source;
    const fs::path directory = entry.directory;
    // The install replaces a folder by renames: through a link it would put a plain folder in the
    // link's place, and what the link points at is the user's to change.
    if (platform::entry_type(directory) == platform::EntryType::Link) {
        const std::optional<fs::path> points_at = platform::final_path(directory);
        throw AppError::message(path_text(directory) + " is a link" +
                                (points_at ? " to " + path_text(*points_at) : std::string()) +
                                "; an update would replace the link with a folder, so the skill was left as it "
                                "was: update the folder it points at yourself");
    }

    // The safety copy keeps links and modes, so a failed update leaves the skill as it was.
    platform::RemovedAtEnd temporary;
    const fs::path safety = temporary.add(create_unique_directory(engine.paths.data_dir, ".tmp"));
    const fs::path copy = safety / path_file_name(directory).value_or("skill");
    platform::copy_directory_tree(directory, copy, true);
    try {
        const std::string bytes = download_github_archive(engine.http_client, engine.hosts, source);
        replace_skill_from_zip(engine.paths, bytes, home, directory, source);
    } catch (const AppError&) {
        restore_directory(directory, copy);
        throw;
    }
    return installed(engine.paths, home, "Updated " + display_name(entry));
}

Json check_skill_updates(Engine& engine, const CheckSkillUpdatesArgs& arguments) {
    const fs::path home = codex_home_path(engine.paths, arguments.config_dir);
    const std::vector<SkillEntry> entries = scan_skills(home);
    Json skills = Json::array();
    Json errors = Json::array();
    for (const SkillEntry& entry : entries) {
        Json& listed = skills.emplace_back(entry);
        if (!entry.source) continue;
        try {
            const std::string remote = remote_skill_hash(engine, entry, *entry.source);
            listed["updateAvailable"] = entry.content_hash != remote;
            listed["remoteHash"] = remote;
        } catch (const AppError& error) {
            errors.push_back(display_name(entry) + ": " + error.text());
        }
    }
    Json answer = {{"errors", std::move(errors)}, {"skills", std::move(skills)}};
    put_mcp_servers(answer, engine.paths, home);
    return answer;
}

}  // namespace hl
