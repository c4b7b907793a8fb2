#include "codex_daemon/codex_daemon.h"

#include <fmt/core.h>

#include <algorithm>
#include <thread>

#include "engine/engine.h"
#include "platform/child_process.h"
#include "platform/directory_listing.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "platform/system_paths.h"
#include "platform/unix_socket.h"
#include "util/app_error.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

// Where the daemon's program is copied, below a Codex home; and that folder inside any path.
constexpr std::string_view kDaemonPackages = "packages/app-server-daemon";
constexpr std::string_view kDaemonPackagesInPath = "/packages/app-server-daemon/";

bool lies_under(std::string_view file, std::string_view directory) {
    return file.size() > directory.size() && file.starts_with(directory) && file[directory.size()] == '/';
}

std::string daemon_program_dir(const fs::path& codex_home) {
    const fs::path home = platform::final_path(codex_home).value_or(codex_home);
    return (home / kDaemonPackages).native();
}

// The daemon's own program runs the daemon command: it matches the daemon whatever CLI launched it.
std::optional<std::string> daemon_program(const std::vector<platform::ProcessInfo>& processes) {
    for (const platform::ProcessInfo& info : processes)
        if (auto program = platform::process_executable(info.pid)) return program;
    return std::nullopt;
}

platform::CapturedRun run_daemon_command(const Engine& engine, const fs::path& codex_home, const std::string& program,
                                         std::string_view verb) {
    platform::SpawnRequest request;
    request.program = program;
    request.arguments = {"app-server", "daemon", std::string(verb)};
    request.environment = engine.environment->entries();
    std::erase_if(request.environment, [](const auto& entry) { return entry.first == "CODEX_HOME"; });
    request.environment.emplace_back("CODEX_HOME", codex_home.native());
    // The daemon it starts must outlive the program's session, as the CLI's own does.
    request.new_session = true;
    return platform::run_captured(request, engine.waits.codex_daemon);
}

std::string failure_text(const platform::CapturedRun& run) {
    if (run.timed_out) return "it did not answer in time";
    std::string text = run.errors.empty() ? run.output : run.errors;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) return text;
    return run.exit_code ? fmt::format("status {}", *run.exit_code) : std::string("ended by a signal");
}

// The daemon the home's pid file names, as Codex's daemon command records it.
std::optional<pid_t> recorded_daemon(const fs::path& codex_home) {
    const Json record = read_json_or_default(codex_home / "app-server-daemon" / "daemon.pid", Json());
    const Json* pid = record.is_object() && record.contains("pid") ? &record.at("pid") : nullptr;
    if (!pid || !pid->is_number_integer() || pid->get<long long>() <= 0) return std::nullopt;
    return static_cast<pid_t>(pid->get<long long>());
}

// Codex's restart gives up waiting on the new daemon sooner than the daemon may take: a daemon started
// while the home's first index of its sessions still runs holds back for up to half a minute. The new
// daemon it recorded (none of the old ones), running the home's program and answering on its control
// socket before the daemon's bound, is a restart all the same: it read the home's files after they
// changed. Without such a daemon, or once it has ended, there is nothing to wait for.
bool restarted_late(const Engine& engine, const fs::path& codex_home, const std::vector<platform::ProcessInfo>& before) {
    constexpr std::chrono::milliseconds kPoll{100};
    // Codex's command has ended: what it recorded stays as it is.
    const std::optional<pid_t> pid = recorded_daemon(codex_home);
    const auto is_pid = [&](const platform::ProcessInfo& info) { return info.pid == *pid; };
    if (!pid || std::any_of(before.begin(), before.end(), is_pid)) return false;
    const fs::path socket = codex_home / "app-server-control" / "app-server-control.sock";
    const auto deadline = std::chrono::steady_clock::now() + engine.waits.codex_daemon;
    while (true) {
        const std::vector<platform::ProcessInfo> now = codex_daemon_processes(engine, codex_home);
        if (std::none_of(now.begin(), now.end(), is_pid)) return false;
        if (platform::unix_socket_accepts(socket)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPoll);
    }
}

}  // namespace

bool codex_thread_lock_held(const fs::path& codex_home) {
    for (const platform::DirectoryEntry& entry : platform::list_directory_if_readable(codex_home / "thread-writer-locks")) {
        if (entry.type != platform::EntryType::File || entry.path.extension() != ".lock") continue;
        if (platform::is_lock_held_elsewhere(entry.path)) return true;
    }
    return false;
}

bool is_codex_daemon_process(const platform::ProcessInfo& info) {
    const auto program = platform::process_executable(info.pid);
    return program && program->find(kDaemonPackagesInPath) != std::string::npos;
}

std::vector<platform::ProcessInfo> codex_daemon_processes(const Engine& engine, const fs::path& codex_home) {
    std::vector<platform::ProcessInfo> processes;
    const std::string directory = daemon_program_dir(codex_home);
    std::vector<platform::ProcessInfo> table;
    try {
        table = engine.process_inspector->list();
    } catch (const AppError&) {
        throw AppError::message("unable to inspect running Codex CLI processes");
    }
    for (const platform::ProcessInfo& info : table) {
        const auto program = platform::process_executable(info.pid);
        if (program && lies_under(*program, directory)) processes.push_back(info);
    }
    return processes;
}

std::optional<platform::ProcessInfo> running_codex_daemon(const Engine& engine, const fs::path& codex_home) {
    const std::optional<pid_t> pid = recorded_daemon(codex_home);
    if (!pid) return std::nullopt;
    for (const platform::ProcessInfo& info : codex_daemon_processes(engine, codex_home))
        if (info.pid == *pid) return info;
    return std::nullopt;
}

DaemonAction stop_codex_daemon(Engine& engine, const fs::path& codex_home) {
    std::vector<platform::ProcessInfo> processes = codex_daemon_processes(engine, codex_home);
    if (processes.empty()) return DaemonAction::NotRunning;
    // Codex's own stop lets the daemon end its work in order; the updater it leaves, and a daemon
    // that would not go, are killed.
    if (const auto program = daemon_program(processes)) (void)run_daemon_command(engine, codex_home, *program, "stop");
    for (const platform::ProcessInfo& info : codex_daemon_processes(engine, codex_home)) {
        (void)platform::kill_if_unchanged(info);
        (void)platform::wait_for_process_end(info.pid, engine.waits.codex_daemon);
    }
    if (!codex_daemon_processes(engine, codex_home).empty())
        throw AppError::message("Codex's app-server daemon could not be stopped");
    return DaemonAction::Stopped;
}

DaemonAction restart_codex_daemon(const Engine& engine, const fs::path& codex_home) {
    const std::vector<platform::ProcessInfo> processes = codex_daemon_processes(engine, codex_home);
    if (processes.empty()) return DaemonAction::NotRunning;
    if (codex_thread_lock_held(codex_home)) return DaemonAction::SessionsOpen;
    const auto program = daemon_program(processes);
    if (!program) throw AppError::message("Codex's app-server daemon could not be restarted: its program is unknown");
    const platform::CapturedRun run = run_daemon_command(engine, codex_home, *program, "restart");
    if ((run.timed_out || run.exit_code != 0) && !restarted_late(engine, codex_home, processes))
        throw AppError::message("Codex's app-server daemon could not be restarted: " + failure_text(run));
    return DaemonAction::Restarted;
}

std::string_view daemon_action_name(DaemonAction action) {
    switch (action) {
    case DaemonAction::NotRunning: return "notRunning";
    case DaemonAction::Stopped: return "stopped";
    case DaemonAction::Restarted: return "restarted";
    case DaemonAction::SessionsOpen: return "sessionsOpen";
    }
    return "notRunning";
}

}  // namespace hl
