#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "engine/engine.h"
#include "codex_daemon/codex_daemon.h"
#include "runtime/codex_places.h"
#include "runtime/codex_process_home.h"
#include "runtime/codex_processes.h"
#include "runtime/launch_markers.h"
#include "util/app_error.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kKilledExitWait{2};

// Runs `body` holding process_state; a fault other than an AppError poisons it.
template <class Body>
auto with_process_state(Engine& engine, Body&& body) {
    PoisonableMutex::Guard guard(engine.process_state);
    if (guard.poisoned()) throw AppError::message("process state lock is poisoned");
    try {
        return body();
    } catch (const AppError&) {
        throw;
    } catch (...) {
        guard.poison();
        throw;
    }
}

std::vector<platform::ProcessInfo> process_table(const Engine& engine) {
    try {
        return engine.process_inspector->list();
    } catch (const AppError&) {
        throw AppError::message("unable to inspect running Codex CLI processes");
    }
}

bool descends_from(const std::map<pid_t, pid_t>& parents, pid_t pid, const std::set<pid_t>& roots) {
    for (std::size_t step = 0; step <= parents.size() && pid > 1; ++step) {
        auto found = parents.find(pid);
        if (found == parents.end()) return false;
        pid = found->second;
        if (roots.count(pid)) return true;
    }
    return false;
}

// A launched CLI's descendants, but not the app-server daemon it started: that is stopped through
// Codex's own command once the CLIs are gone (stop_codex_daemon).
std::vector<platform::ProcessInfo> descendants_but_daemon(const std::vector<platform::ProcessInfo>& table, pid_t root) {
    auto descendants = platform::descendants_of(table, root);
    std::erase_if(descendants, [](const platform::ProcessInfo& info) { return is_codex_daemon_process(info); });
    return descendants;
}

// The descendants are collected before anything is signalled, so none is orphaned out of reach.
void kill_tree(const std::vector<platform::ProcessInfo>& table, const platform::ProcessInfo& root) {
    auto descendants = descendants_but_daemon(table, root.pid);
    (void)platform::kill_if_unchanged(root);
    for (const auto& descendant : descendants) (void)platform::kill_if_unchanged(descendant);
}

// The top of a marked Codex's launch: its furthest ancestor that still carries the same marker (the
// terminal, or the wrapper a terminal server runs), so the window goes with the Codex in it.
platform::ProcessInfo launch_top(const Engine& engine, const std::vector<platform::ProcessInfo>& table,
                                 const platform::ProcessInfo& codex, const std::string& marker) {
    std::map<pid_t, const platform::ProcessInfo*> by_pid;
    for (const auto& info : table) by_pid[info.pid] = &info;
    platform::ProcessInfo top = codex;
    for (std::size_t step = 0; step <= table.size(); ++step) {
        auto parent = by_pid.find(top.parent);
        if (parent == by_pid.end() || is_codex_daemon_process(*parent->second)) break;
        if (engine.process_inspector->environment_value(parent->first, codex_places::kLaunchMarkerVariable) != marker)
            break;
        top = *parent->second;
    }
    return top;
}

// Kills every Codex of the home carrying one of `markers` (with its tree) until a look finds none, for
// at most kKilledExitWait.
void end_stragglers(const Engine& engine, const fs::path& home, const std::set<std::string>& markers) {
    constexpr std::chrono::milliseconds kPoll{20};
    const auto deadline = std::chrono::steady_clock::now() + kKilledExitWait;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto table = process_table(engine);
        bool found = false;
        for (const auto& info : table) {
            if (info.name != codex_places::kCliProcessName || is_codex_daemon_process(info)) continue;
            auto marker = engine.process_inspector->environment_value(info.pid, codex_places::kLaunchMarkerVariable);
            if (!marker || !markers.count(*marker) || !works_in_codex_home(*engine.process_inspector, info.pid, home))
                continue;
            found = true;
            kill_tree(table, info);
        }
        if (!found) return;
        std::this_thread::sleep_for(kPoll);
    }
}

struct MarkedCodex {
    platform::ProcessInfo info;
    std::string marker;
};

}  // namespace

void end_failed_launch(Engine& engine, const std::string& marker) {
    constexpr std::chrono::milliseconds kPoll{20};
    const auto deadline = std::chrono::steady_clock::now() + kKilledExitWait;
    for (;;) {
        std::vector<platform::ProcessInfo> table;
        try {
            table = engine.process_inspector->list();
        } catch (const AppError&) {
            return;
        }
        bool running = false;
        for (const auto& info : table) {
            if (is_codex_daemon_process(info) ||
                engine.process_inspector->environment_value(info.pid, codex_places::kLaunchMarkerVariable) != marker)
                continue;
            running = true;
            (void)platform::kill_if_unchanged(info);
        }
        if (!running) {
            forget_launch_marker(engine.paths, marker);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(kPoll);
    }
}

bool close_codex_desktop(std::string_view application_id) {
    auto bang = application_id.find('!');
    if (bang == std::string_view::npos || bang == 0) throw AppError::message("invalid Codex Desktop application id");
    throw AppError::message("Codex Desktop is not installed");
}

bool stop_codex_processes(Engine& engine, const LaunchPlan& plan) {
    if (plan.mode == LaunchMode::Desktop) return close_codex_desktop(plan.target);
    const fs::path home(plan.settings.config_dir);

    // Ours: the children this process keeps, and every launch for the home that the program (this
    // process or an earlier one) marked.
    std::set<pid_t> kept;
    std::set<std::string> markers = kept_launch_markers(engine.paths, home);
    with_process_state(engine, [&] {
        for (const auto& child : engine.processes) {
            kept.insert(child->process->pid());
            markers.insert(child->marker);
        }
        return 0;
    });

    auto table = process_table(engine);
    std::map<pid_t, pid_t> parents;
    for (const auto& info : table) parents[info.pid] = info.parent;
    std::vector<pid_t> foreign;
    std::vector<MarkedCodex> marked;
    for (const auto& info : table) {
        // A daemon left by an earlier CLI is no session of anyone's; the daemon stop handles it.
        if (info.name != codex_places::kCliProcessName || is_codex_daemon_process(info)) continue;
        // A Codex working in another home keeps its own configuration: it neither blocks nor is ended.
        if (!works_in_codex_home(*engine.process_inspector, info.pid, home)) continue;
        auto marker = engine.process_inspector->environment_value(info.pid, codex_places::kLaunchMarkerVariable);
        if (marker && markers.count(*marker)) marked.push_back({info, *marker});
        else if (!descends_from(parents, info.pid, kept)) foreign.push_back(info.pid);
    }
    if (!foreign.empty())
        throw AppError::message(fmt::format(
            "Codex CLI is running outside Harborlite (PID {}). Close it manually before switching providers.",
            fmt::join(foreign, ", ")));

    return with_process_state(engine, [&] {
        bool stopped = false;
        std::set<pid_t> killed;
        for (const auto& child : engine.processes) {
            auto& process = *child->process;
            if (!same_codex_home(child->codex_home, home) || process.has_exited()) continue;
            auto now = process_table(engine);
            auto descendants = descendants_but_daemon(now, process.pid());
            bool sent = process.kill();
            for (const auto& descendant : descendants)
                if (platform::kill_if_unchanged(descendant)) killed.insert(descendant.pid);
            if (!sent && !process.has_exited()) throw AppError::message("Codex CLI could not be closed");
            killed.insert(process.pid());
            stopped = true;
        }
        // A terminal may run the CLI outside our children's trees, or a process before this one launched
        // it: the marker still names it ours.
        for (const MarkedCodex& codex : marked) {
            if (killed.count(codex.info.pid)) continue;
            auto now = process_table(engine);
            auto current = std::find_if(now.begin(), now.end(), [&](const auto& p) { return p.pid == codex.info.pid; });
            if (current == now.end() || current->start_time != codex.info.start_time) continue;
            const platform::ProcessInfo top = launch_top(engine, now, *current, codex.marker);
            for (const auto& info : descendants_but_daemon(now, top.pid)) killed.insert(info.pid);
            kill_tree(now, top);
            killed.insert(top.pid);
            stopped = true;
        }
        // A launch's tree may still have been growing (a launcher starting its native Codex) while it was
        // killed: what it started since carries the marker too, and goes the same way.
        if (stopped) end_stragglers(engine, home, markers);
        for (const auto& child : engine.processes)
            if (killed.count(child->process->pid())) (void)child->process->wait_for(kKilledExitWait);
        std::erase_if(engine.processes, [](const std::shared_ptr<ChildProcess>& child) {
            try {
                return child->process->has_exited();
            } catch (const AppError&) {
                return false;
            }
        });
        sweep_launch_markers(engine.paths, *engine.process_inspector);
        return stopped;
    });
}

}  // namespace hl
