/*
 * Finds Codex program files on the machine. It looks first through PATH, then in npm package
 * folders (NPM_CONFIG_PREFIX, ~/.npm-global, the system prefixes and each nvm node version), then
 * in OpenAI editor extension folders. Folders are searched to a bounded depth and hit count. Each
 * candidate carries a source label. Candidates are resolved to their final path, and those that
 * are not regular files or were already seen are dropped. Each remaining file is probed for its
 * version, and the list is sorted.
 */
#include "runtime/installations.h"

#include <algorithm>

#include "platform/file_tree.h"
#include "platform/files.h"
#include "platform/host_environment.h"
#include "platform/system_paths.h"
#include "runtime/codex_places.h"
#include "runtime/version_probe.h"
#include "runtime/installation_orderings.h"
#include "util/path_text.h"
#include "util/text.h"
#include "util/utf8_lossy.h"

namespace hl {
namespace {

bool is_plain_file(const fs::path& path) { return is_regular_file_at(path); }

bool is_dir(const fs::path& path) { return is_directory_at(path); }

// The match ignores ASCII case, so a file named "CODEX" matches "codex".
bool name_matches(const std::string& name, const std::vector<std::string_view>& names) {
    std::string lowered = ascii_lower(name);
    for (std::string_view wanted : names)
        if (lowered == ascii_lower(wanted)) return true;
    return false;
}

std::optional<fs::path> home_dir(const platform::Environment& environment) {
    if (auto home = environment.get("HOME")) return fs::path(*home);
    return std::nullopt;
}

std::vector<std::string_view> program_names() {
    return {codex_places::kProgramNames.begin(), codex_places::kProgramNames.end()};
}

void add_matches(std::vector<std::pair<fs::path, std::string>>& candidates, const fs::path& folder,
                 const std::string& source) {
    // Each folder's search stops at depth kSearchDepth (9) or after kSearchHits (64) matches.
    for (auto& found : find_files_named(folder, program_names(), codex_places::kSearchDepth, codex_places::kSearchHits))
        candidates.emplace_back(std::move(found), source);
}

}  // namespace

std::optional<fs::path> find_in_path(const platform::Environment& environment, std::string_view name) {
    if (name.empty()) return std::nullopt;
    // A name containing '/' is taken as a path, relative to the environment's current directory,
    // and only needs to be a regular file. A bare name must be executable in some PATH entry.
    if (name.find('/') != std::string_view::npos) {
        fs::path path(name);
        if (path.is_relative()) {
            auto cwd = environment.current_dir();
            if (!cwd) return std::nullopt;
            path = *cwd / path;
        }
        if (is_plain_file(path)) return path;
        return std::nullopt;
    }
    auto search = environment.get("PATH");
    if (!search) return std::nullopt;
    std::string_view rest(*search);
    while (true) {
        auto end = rest.find(':');
        std::string_view entry = rest.substr(0, end);
        // Empty and relative PATH entries are skipped, so "bin::/usr/bin" tries only /usr/bin.
        if (!entry.empty() && entry.front() == '/') {
            fs::path candidate = fs::path(entry) / name;
            if (is_executable_file_at(candidate)) return candidate;
        }
        // The last entry has no trailing ':', so npos ends the loop after it has been tried.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::vector<fs::path> find_files_named(const fs::path& root, const std::vector<std::string_view>& names, int depth,
                                       int hits) {
    std::vector<fs::path> found;
    if (!is_dir(root) || hits <= 0) return found;
    // The root's entries are depth 1; directories at the limit are listed but not entered.
    platform::search_tree(root, depth, [&](const fs::path& path, platform::EntryType type) {
        if (type != platform::EntryType::File || !name_matches(utf8_lossy(path.filename().native()), names)) return true;
        found.push_back(path);
        // Returning false ends the walk: with hits = 64, the 64th match stops the search.
        return static_cast<int>(found.size()) < hits;
    });
    return found;
}

std::vector<std::pair<fs::path, std::string>> known_codex_install_dirs(const platform::Environment& environment) {
    std::vector<std::pair<fs::path, std::string>> places;
    const fs::path package(codex_places::kNpmPackageDir);
    if (auto prefix = environment.get("NPM_CONFIG_PREFIX"); prefix && !prefix->empty())
        places.emplace_back(fs::path(*prefix) / package, "npm");
    auto home = environment.get("HOME");
    if (home) places.emplace_back(fs::path(*home) / codex_places::kUserNpmPrefix / package, "npm");
    for (std::string_view prefix : codex_places::kSystemNpmPrefixes)
        places.emplace_back(environment.system_root() / prefix / package, "npm");
    if (home) {
        std::vector<fs::path> versions;
        for (const platform::DirectoryEntry& entry : platform::list_directory_if_readable(fs::path(*home) / codex_places::kNvmVersionsDir))
            versions.push_back(entry.path);
        // Versions sort by text, not by number, so "v10.0.0" comes before "v9.0.0".
        std::sort(versions.begin(), versions.end());  // path order: component by component
        for (const auto& version : versions) places.emplace_back(version / package, "npm");
    }
    return places;
}

std::vector<fs::path> editor_extension_dirs(const platform::Environment& environment) {
    fs::path base = home_dir(environment).value_or(fs::path());
    std::vector<fs::path> dirs;
    for (std::string_view relative : codex_places::kEditorExtensionDirs) dirs.push_back(base / relative);
    return dirs;
}

std::vector<CodexInstallation> detect_codex_installations(const platform::Environment& environment) {
    std::vector<std::pair<fs::path, std::string>> candidates;
    for (std::string_view name : codex_places::kProgramNames)
        if (auto found = find_in_path(environment, name)) candidates.emplace_back(*found, "path");
    for (const auto& [folder, source] : known_codex_install_dirs(environment)) add_matches(candidates, folder, source);
    for (const fs::path& extensions : editor_extension_dirs(environment)) {
        for (const platform::DirectoryEntry& entry : platform::list_directory_if_readable(extensions)) {
            auto name = utf8_or_none(entry.path.filename().native());
            if (!name) continue;
            std::string lowered = ascii_lower(*name);
            bool matches = false;
            for (std::string_view prefix : codex_places::kExtensionPrefixes)
                matches = matches || lowered.compare(0, prefix.size(), prefix) == 0;
            if (matches && is_dir(entry.path)) add_matches(candidates, entry.path, "editor-extension");
        }
    }

    std::vector<CodexInstallation> records;
    std::vector<std::string> seen;
    for (const auto& [path, source] : candidates) {
        // A path whose final form can't be resolved is checked as written, and is then rejected
        // below if it is no regular file.
        fs::path resolved = platform::final_path(path).value_or(path);
        // Linux names are case-sensitive, so the key is the canonical path as it is.
        std::string key = path_text(resolved);
        if (!is_plain_file(resolved) || std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        // The version is probed once for each distinct resolved file.
        records.push_back({std::move(key), probe_codex_version(environment, resolved), source});
    }
    sort_runtime_installations(records);
    return records;
}

}  // namespace hl
