#pragma once
// The daemon restart that follows a change Codex reads only at its daemon's start, for the operations
// that make such a change: a switch, a restore, a session sync.

#include <filesystem>
#include <string_view>

#include "util/json.h"

namespace hl {

class Engine;

// Restarts the home's running app-server daemon unless a Codex session is open. The answer's member:
// {"action": "notRunning" | "restarted" | "sessionsOpen" | "restartFailed", "message": text or null},
// where `sessions_open` is the message when sessions are open and a failed restart says why it failed
// and then the same.
Json refresh_codex_daemon(Engine& engine, const std::filesystem::path& codex_home, std::string_view sessions_open);

// What a switch or a restore that changed the key says while sessions are open.
inline constexpr std::string_view kPreviousKeyStays =
    "Open Codex sessions keep the previous provider and key until they are closed. Stop Codex to end them now.";

}  // namespace hl
