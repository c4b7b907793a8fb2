#pragma once
// The record of the Codex homes other than the default one that a skill install staged skills in
// (skill-stage-homes.json in the data directory): the start-up sweep looks there for what a killed
// install left.

#include <filesystem>
#include <string>
#include <vector>

namespace hl {

namespace fs = std::filesystem;

struct AppPaths;

// The homes the record lists; none without a record. A record that can't be read, or holds no list,
// is never overwritten: it is kept under a name of its own ("skill-stage-homes.unreadable-" and 12 hex
// digits ".json", named by the diagnostics), and the next install begins a new one. Io error only when
// it can't be set aside either.
std::vector<fs::path> read_stage_homes(const AppPaths& paths);

// Writes the list; an empty one removes the record.
void write_stage_homes(const AppPaths& paths, const std::vector<fs::path>& homes);

// Adds `codex_home` unless it is the default home or listed already. Called before the first stage is
// written there, so that a kill leaves nothing the start can't find.
void record_stage_home(const AppPaths& paths, const fs::path& codex_home);

// One line for each record set aside: where it is, why it can't be read, and what that means.
std::vector<std::string> set_aside_stage_home_records(const AppPaths& paths);

}  // namespace hl
