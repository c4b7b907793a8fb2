#pragma once
// The markers of the Codex CLIs the program launched, kept in the data directory: every later process
// of the program (the window after a restart, the command line) knows those Codex processes as its
// own, as the process that launched them does.

#include <filesystem>
#include <set>
#include <string>

#include "platform/process_table.h"

namespace hl {

struct AppPaths;

// Kept before the CLI starts, so no moment passes in which it runs unknown. Throws the write's error.
void keep_launch_marker(const AppPaths& paths, const std::string& marker, const std::filesystem::path& codex_home);

// Forgets a launch that failed; one that can't be removed stays, and the next sweep takes it.
void forget_launch_marker(const AppPaths& paths, const std::string& marker);

// The kept markers of launches for `codex_home`; a record that can't be read is passed over, and kept.
std::set<std::string> kept_launch_markers(const AppPaths& paths, const std::filesystem::path& codex_home);

// Forgets every kept marker that no running process carries any more: its launch has ended for good.
// Never fails: a table that can't be read sweeps nothing.
void sweep_launch_markers(const AppPaths& paths, const platform::ProcessInspector& inspector);

}  // namespace hl
