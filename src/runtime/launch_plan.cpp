/*
 * Builds the launch plan for one Codex home from its stored runtime settings. A CLI target is
 * resolved to a program through PATH, or, when it names Codex, through the first detected
 * installation; the plan is available only when both a program and a terminal are found. A desktop
 * target always yields an unavailable plan with no command.
 */
#include "runtime/launch_plan.h"

#include <algorithm>
#include <string>

#include "engine/engine.h"
#include "runtime/codex_places.h"
#include "runtime/installations.h"
#include "runtime_settings/launch_target.h"
#include "runtime_settings/runtime_settings.h"
#include "util/path_text.h"
#include "util/text.h"

namespace hl {
namespace {

bool names_codex(const std::string& command) {
    // Only the last path component is compared, lowercased: "/opt/bin/CODEX" is checked as
    // "codex".
    std::string last = ascii_lower(path_text(std::filesystem::path(command).filename()));
    const auto& names = codex_places::kCodexCommandNames;
    return std::find(names.begin(), names.end(), last) != names.end();
}

}  // namespace

std::optional<std::filesystem::path> find_terminal(const platform::Environment& environment) {
    // The first terminal found, in kTerminals order, wins.
    for (std::string_view terminal : codex_places::kTerminals)
        if (auto found = find_in_path(environment, terminal)) return found;
    return std::nullopt;
}

std::string_view launch_mode_name(LaunchMode mode) { return mode == LaunchMode::Cli ? "cli" : "desktop"; }

LaunchPlan build_launch_plan(Engine& engine, const std::filesystem::path& codex_home) {
    LaunchPlan plan;
    plan.settings = load_runtime_settings(engine.paths, codex_home, *engine.environment);
    LaunchTarget target = parse_launch_target(plan.settings.codex_command);
    const platform::Environment& environment = *engine.environment;

    if (target.cli) {
        std::optional<std::string> program;
        // The target as written comes first: a path, or a bare name looked up in PATH.
        if (auto found = find_in_path(environment, target.text)) {
            program = path_text(*found);
        } else if (names_codex(target.text)) {
            auto installations = detect_codex_installations(environment);
            // The first installation in sort_runtime_installations order is taken.
            if (!installations.empty()) program = installations.front().path;
        }
        // Without a program the plan is unavailable even when a terminal exists.
        bool terminal = program && find_terminal(environment).has_value();
        plan.launcher_available = terminal;
        plan.launcher_message = !program   ? "Codex CLI was not found: " + target.text
                                : terminal ? "Codex CLI available: " + *program
                                           : std::string(kNoTerminalMessage);
        // With no program found, the command still starts with the target text, though the plan is
        // then unavailable.
        plan.command = {program.value_or(target.text), "--cd", plan.settings.codex_workdir, "--sandbox", "workspace-write",
                        "--ask-for-approval", "on-request"};
        plan.mode = LaunchMode::Cli;
    } else {
        // There is no desktop app on Linux: the plan says so, and nothing is ever started for it.
        plan.launcher_available = false;
        plan.launcher_message = "Codex Desktop application was not found: " + target.text;
        plan.mode = LaunchMode::Desktop;
    }
    // The target text is moved only now, after the messages above have used it.
    plan.target = std::move(target.text);
    return plan;
}

}  // namespace hl
