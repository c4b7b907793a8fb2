#pragma once
// Codex's app-server daemon of one Codex home. The interactive CLI starts it, with an updater beside it,
// from <home>/packages/app-server-daemon/; both outlive the CLI and later CLIs of that home join them.
// The daemon reads auth.json and the providers of config.toml once, at its start, so after a switch, a
// restore or a sync it must start again before Codex sees what changed.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/process_table.h"

namespace hl {

class Engine;

// Whether a thread-writer lock of the home is held: a Codex session is open there or a turn runs.
bool codex_thread_lock_held(const std::filesystem::path& codex_home);

// Whether the process runs an app-server daemon's program (the daemon or its updater) of any home.
bool is_codex_daemon_process(const platform::ProcessInfo& info);

// The running daemon and updater of the home, as the engine's process inspector shows them.
std::vector<platform::ProcessInfo> codex_daemon_processes(const Engine& engine,
                                                          const std::filesystem::path& codex_home);

// The home's daemon itself (not its updater): the one of those its pid file names.
std::optional<platform::ProcessInfo> running_codex_daemon(const Engine& engine, const std::filesystem::path& codex_home);

enum class DaemonAction {
    NotRunning,    // no daemon of the home runs
    Stopped,       // ended, with its updater
    Restarted,     // a new daemon reads the home's files now
    SessionsOpen,  // left alone: a thread lock is held, a session is open or a turn runs
};

// Ends the home's daemon and its updater (`codex app-server daemon stop`, then whatever still runs is
// killed). For the stop of Codex, once no Codex CLI runs: the thread locks the daemon still holds are
// its own, kept for about a minute after its last CLI left. Throws when it can't be ended.
DaemonAction stop_codex_daemon(Engine& engine, const std::filesystem::path& codex_home);

// Restarts the home's running daemon (`codex app-server daemon restart`) unless a thread lock is held.
// Throws when the restart fails.
DaemonAction restart_codex_daemon(const Engine& engine, const std::filesystem::path& codex_home);

std::string_view daemon_action_name(DaemonAction action);

}  // namespace hl
