#pragma once
// The project a thread belongs to, for grouping threads in the sessions view.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hl {

inline constexpr std::string_view kUnsortedProject = "未归类";

struct SessionProject {
    std::string path;
    std::string name;
};

// From the thread's `cwd`, else the working directory named in the first 64 lines of its rollout file
// (a depth-first search of each line for a non-blank `cwd`, `project_path` or `working_directory`), else
// the rollout file's directory when it lies in the Codex home; "未归类" when none of them gives one.
// Blank texts count as none.
SessionProject resolve_session_project(const std::string* cwd, const std::string* rollout_path,
                                       const std::filesystem::path& codex_home);

// Whether every component of `base` begins `path`, compared one by one.
bool path_lies_under(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace hl
