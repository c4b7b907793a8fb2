#pragma once
// Codex's app-server daemon around the operations that change what it reads only at its start: a
// switch, a restore, a session sync. Its TUI sessions all run in the one daemon, which keeps the
// auth.json and providers it read; so a change of the config.toml/auth.json pair is refused while a
// session is open, and a daemon that read the files before a change starts again before it serves
// another session.

#include <filesystem>
#include <string_view>

#include "util/json.h"

namespace hl {

class Engine;

// The refusal of a change of the pair while a session of the home is open; the page recognises it by
// this start and offers to stop Codex first.
inline constexpr std::string_view kSessionsOpenRefusal =
    "Codex sessions are open in this Codex home: they and any new ones would keep the previous provider's key "
    "until Codex is stopped. Nothing was changed; stop Codex, then try again.";

// Throws kSessionsOpenRefusal while a thread lock of the home is held.
void refuse_while_codex_sessions_open(const std::filesystem::path& codex_home);

// Right before the pair is written: a daemon running from here on counts as stale until it restarts,
// even when the change is cut short. Throws when that can't be recorded (nothing is written then).
void begin_codex_pair_change(const Engine& engine, const std::filesystem::path& codex_home);

// After a change (`key`: of the pair; else of the providers a sync moved sessions to): the home's
// running daemon is restarted unless a Codex session is open, and is otherwise restarted by a later
// start of the program or launch once none is. The answer's member:
// {"action": "notRunning" | "restarted" | "sessionsOpen" | "restartFailed", "message": text or null},
// where `sessions_open` is the message when sessions are open and a failed restart says why it failed
// and then the same.
Json refresh_codex_daemon(Engine& engine, const std::filesystem::path& codex_home, bool key,
                          std::string_view sessions_open);

// Before a launch: a stale daemon of the home is restarted. While a session is open a daemon that keeps
// an earlier key is refused with kSessionsOpenRefusal, as is one whose restart fails with that reason.
void restart_stale_codex_daemon_before_launch(Engine& engine, const std::filesystem::path& codex_home);

// At a start of the program: every stale daemon the record names is restarted where no session is open.
void restart_stale_codex_daemons(const Engine& engine);

// What a change of the pair says when a Codex session is open after it (one opened while a switch or
// a restore ran; one open during a raw save of config.toml).
inline constexpr std::string_view kPreviousKeyStays =
    "Codex sessions are open: they and any new ones keep the previous provider's key until Codex is stopped, "
    "or until Harborlite restarts Codex's app-server daemon at its next start or launch of Codex once none is "
    "open.";

}  // namespace hl
