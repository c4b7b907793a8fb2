#pragma once
// The project a thread belongs to, for grouping threads in the sessions view.

#include <filesystem>
#include <optional>
#include <string>

#include "util/json.h"

namespace hl {

inline constexpr std::string_view kUnsortedProject = "未归类";

struct SessionProject {
    std::string path;
    std::string name;
};

// From the thread's `cwd`, else the working directory named in the first 64 lines of its rollout file,
// else the rollout file's directory when it lies in the Codex home; "未归类" when none of them gives one.
SessionProject resolve_session_project(const Json& record, const std::filesystem::path& codex_home);

// A depth-first search for a non-blank `cwd`, `project_path` or `working_directory` (trimmed).
std::optional<std::string> project_path_from_value(const Json& value);

// Whether every component of `base` begins `path`, compared one by one.
bool path_lies_under(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace hl
