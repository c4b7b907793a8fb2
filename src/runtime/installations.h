#pragma once
// The Codex programs installed for the user, each with the version it reports.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hl {

namespace platform {
class Environment;
}

namespace fs = std::filesystem;

// One Codex program; every one found on Linux is the command-line agent.
struct CodexInstallation {
    std::string path;                    // canonical
    std::optional<std::string> version;  // nothing when the program did not report one
    std::string source;                  // "path", "npm" or "editor-extension"
};

// A name with a "/" is a path (relative ones taken from the environment's working directory) and is
// found when it is an existing file. A bare name is looked up only in the absolute entries of PATH
// and found when it is an executable file there; a program in the working directory never is.
std::optional<fs::path> find_in_path(const platform::Environment& environment, std::string_view name);

// Files below `root` whose name equals one of `names` (ASCII letters compared without case), walked
// depth first without following links, down to `depth` levels, at most `hits` of them.
std::vector<fs::path> find_files_named(const fs::path& root, const std::vector<std::string_view>& names, int depth,
                                       int hits);

// The npm places searched on this system, with their source tags, in search order.
std::vector<std::pair<fs::path, std::string>> known_codex_install_dirs(const platform::Environment& environment);
// The four editor extension folders below HOME, else the relative path.
std::vector<fs::path> editor_extension_dirs(const platform::Environment& environment);

// The installations found, de-duplicated by canonical path and ordered by sort_runtime_installations.
// Never fails.
std::vector<CodexInstallation> detect_codex_installations(const platform::Environment& environment);

}  // namespace hl
