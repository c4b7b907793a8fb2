/*
 * Checks a Codex home's config.toml and then starts the planned Codex with CODEX_HOME and a fresh
 * launch marker set in its environment. launch_in calls check_launch_config before it builds the
 * plan, so a config Codex would refuse fails here and not in a started process.
 * start_planned_codex either hands the desktop command to a detached spawn or runs the CLI in a
 * terminal wrapped by a LaunchWatch. For a CLI, the marker is written to the data directory before
 * the spawn, and the child joins engine.processes, under process_state, only once the watch has
 * succeeded.
 */
#include <system_error>

#include <fmt/core.h>


#include "engine/engine.h"
#include "runtime/codex_places.h"
#include "runtime/codex_processes.h"
#include "runtime/launch_markers.h"
#include "runtime/launch_plan.h"
#include "runtime/launch_watch.h"
#include "runtime_settings/runtime_settings.h"
#include "util/app_error.h"
#include "platform/files.h"
#include "platform/private_directory.h"
#include "util/path_text.h"
#include "providers/codex_loadability.h"
#include "providers/provider_record.h"
#include "providers/config_toml.h"
#include "platform/uuid.h"
#include "providers/provider_validation.h"
#include "util/validation.h"

namespace hl {
namespace {

// Any CODEX_HOME or marker variable inherited from our own environment is removed before this
// launch's values are added, so each appears once with the value for this launch.
std::vector<std::pair<std::string, std::string>> child_environment(const Engine& engine,
                                                                   const std::filesystem::path& codex_home,
                                                                   const std::string& marker) {
    auto variables = engine.environment->entries();
    std::erase_if(variables, [](const auto& entry) {
        return entry.first == "CODEX_HOME" || entry.first == codex_places::kLaunchMarkerVariable;
    });
    variables.emplace_back("CODEX_HOME", codex_home.string());
    variables.emplace_back(codex_places::kLaunchMarkerVariable, marker);
    return variables;
}

}  // namespace

void check_launch_config(const std::filesystem::path& codex_home) {
    const auto config_path = codex_home / "config.toml";
    if (!is_regular_file_at(config_path)) throw AppError::message("config.toml was not found");
    const std::string text = read_config_for_edit(config_path);
    toml::Document document = parse_toml_document(text);
    toml::Item root = document.root();
    // Codex's own defaults stand in for what is not written: its default model, and its built-in
    // provider (OpenAI, with the ChatGPT login or the key of auth.json) when no model_provider is named.
    if (const auto model = root.string_member("model")) (void)validate_model_name(*model);
    (void)validate_reasoning_effort(root.string_member("model_reasoning_effort").value_or("high"));
    // A missing model_provider becomes "", which the built-in test below treats as Codex's own
    // provider.
    const std::string provider = root.string_member("model_provider").value_or("");
    toml::Item providers = root.get("model_providers");
    // If model_providers is missing or is not a table, `active` stays empty. Then model_provider =
    // "custom" with no [model_providers.custom] table throws the missing-provider message, while a
    // file with no model_provider line goes only through refuse_config_codex_rejects.
    toml::Item active = providers && providers.is_table() ? providers.get(provider) : toml::Item();
    if (!active || !active.is_table()) {
        if (provider.empty() || is_codex_builtin_provider_id(provider)) {
            refuse_config_codex_rejects(text);
            return;
        }
        throw AppError::message(fmt::format(
            "active model_provider is missing from config.toml: Codex has no provider \"{0}\" and would refuse "
            "to start. Switch to a saved provider, add a [model_providers.{0}] table, or remove the model_provider "
            "line to use Codex's built-in OpenAI provider",
            provider));
    }
    (void)validate_provider_base_url(active.string_member("base_url").value_or(""));
    // A table without wire_api is checked with kDefaultWireApi, so it passes whenever that default
    // parses.
    if (!parse_wire_api(active.string_member("wire_api").value_or(kDefaultWireApi)))
        throw AppError::message("active Provider wire API is unsupported");
    // The whole-text check runs last, so a missing or bad provider reports its own message first.
    refuse_config_codex_rejects(text);
}

StartedCodex start_planned_codex(Engine& engine, const std::filesystem::path& codex_home, const LaunchPlan& plan) {
    // This throws the plan's message before any workdir is created or any marker is written.
    if (!plan.launcher_available) throw AppError::message(plan.launcher_message);
    const std::vector<std::string>& command = plan.command;
    if (command.empty()) throw AppError::message("invalid launch plan");

    const std::string& workdir = plan.settings.codex_workdir;
    refuse_relative_workdir(workdir);
    // A relative workdir is refused before it is created. An empty one leaves request.workdir
    // unset.
    if (!workdir.empty()) make_directories(workdir);

    const bool cli = plan.mode == LaunchMode::Cli;
    auto child = std::make_shared<ChildProcess>();
    // The marker is also the launch id returned for a CLI. Stops and end_failed_launch look for it
    // in process environments.
    child->marker = random_uuid_v4();
    std::optional<LaunchWatch> watch;
    platform::SpawnRequest request;
    if (cli) {
        // The CLI is interactive: it runs in a terminal window of its own, wrapped so that its end
        // within the watch is known with its own words.
        auto terminal = find_terminal(*engine.environment);
        if (!terminal) throw AppError::message(std::string(kNoTerminalMessage));
        watch.emplace(engine, child->marker);
        request.program = *terminal;
        // The terminal receives -e followed by the watch's wrapped command as its own arguments.
        request.arguments.push_back("-e");
        const std::vector<std::string> wrapped = watch->wrap(command);
        request.arguments.insert(request.arguments.end(), wrapped.begin(), wrapped.end());
    } else {
        // For the desktop form, the command's first element is the program and the rest are its
        // arguments.
        request.program = command.front();
        request.arguments.assign(command.begin() + 1, command.end());
    }
    request.environment = child_environment(engine, codex_home, child->marker);
    if (!workdir.empty()) request.workdir = workdir;
    request.inherit_output = true;
    // Nobody keeps a desktop hand-over; it is reaped when it ends.
    if (!cli) {
        try {
            platform::spawn_detached(request);
        } catch (const AppError& error) {
            throw AppError::message("Codex launch failed: " + error.text());
        }
        // No launch id is returned, so launch_in adds no launchId. Nothing is kept in
        // engine.processes for a later stop.
        return {workdir, std::nullopt};
    }
    child->codex_home = codex_home;
    sweep_launch_markers(engine.paths, *engine.process_inspector);
    // The marker is kept on disk before the spawn, so a later stop, even one made by another
    // process of the program, counts this CLI as ours.
    keep_launch_marker(engine.paths, child->marker, codex_home);
    // A failed spawn and a failed watch both end whatever already carries the marker, since the
    // terminal may be running. Both then rethrow. end_failed_launch forgets the marker only once
    // nothing carries it.
    try {
        try {
            child->process = platform::spawn_process(request);
        } catch (const AppError& error) {
            throw AppError::message("Codex launch failed: " + error.text());
        }
        watch->watch(engine, *child->process);
    } catch (const AppError&) {
        end_failed_launch(engine, child->marker);
        throw;
    }
    watch->keep();
    const std::string launch_id = child->marker;
    // The same lock guards stop_codex_processes' reads of engine.processes, so a stop never sees a
    // half-added child.
    PoisonableMutex::Guard guard(engine.process_state);
    if (guard.poisoned()) throw AppError::message("process state lock is poisoned");
    engine.processes.push_back(std::move(child));
    return {workdir, launch_id};
}

}  // namespace hl
