#pragma once
// The Codex processes the program starts and stops.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.h"
#include "runtime/launch_plan.h"

namespace hl {

class Engine;

// One launched Codex CLI: the child (a terminal running the CLI), the marker every process it starts
// inherits, and the Codex home it was launched for.
struct ChildProcess {
    std::unique_ptr<platform::SpawnedProcess> process;
    std::string marker;
    std::filesystem::path codex_home;
};

// Checks that the home's config.toml names a usable provider, in the launch's order.
void check_launch_config(const std::filesystem::path& codex_home);

// The working directory Codex was started in, and for a CLI the id of its launch (launch_end).
struct StartedCodex {
    std::string workdir;
    std::optional<std::string> launch_id;
};

// Starts the plan's command in its working directory (created first) with CODEX_HOME and a fresh
// marker set; a CLI child is kept in engine.processes and its marker in the data directory.
StartedCodex start_planned_codex(Engine& engine, const std::filesystem::path& codex_home, const LaunchPlan& plan);

// Stops what the plan targets. CLI form, for the plan's Codex home only (a Codex working in another
// home is left alone and blocks nothing): refuses while a `codex` of the home runs that is neither
// marked as launched by the program (by this process or an earlier one) nor below one of our children;
// otherwise kills each running kept child's tree of the home and every marked Codex of the home with its
// terminal, then forgets the children and markers whose processes have ended. True when something was
// stopped.
bool stop_codex_processes(Engine& engine, const LaunchPlan& plan);

// Ends every process of a launch that failed (an app-server daemon it started aside), waits briefly for
// them, and forgets the launch's kept marker once none carries it: no Codex of a failed launch runs on
// unknown. Never fails; what can't be ended keeps its marker, so a later stop knows it.
void end_failed_launch(Engine& engine, const std::string& marker);

// The desktop app never runs on Linux: a valid id answers "Codex Desktop is not installed".
bool close_codex_desktop(std::string_view application_id);

}  // namespace hl
