#include "codex_daemon/daemon_refresh.h"

#include <fmt/core.h>

#include "engine/engine.h"
#include "codex_daemon/codex_daemon.h"
#include "codex_daemon/stale_codex_daemons.h"
#include "util/app_error.h"

namespace hl {

void refuse_while_codex_sessions_open(const std::filesystem::path& codex_home) {
    if (codex_thread_lock_held(codex_home)) throw AppError::message(kSessionsOpenRefusal);
}

void begin_codex_pair_change(const Engine& engine, const std::filesystem::path& codex_home) {
    mark_codex_change_begun(engine.paths, codex_home);
}

Json refresh_codex_daemon(Engine& engine, const std::filesystem::path& codex_home, bool key,
                          std::string_view sessions_open) {
    // The change is made by now: a daemon that can't be restarted is said, never turned into a failure
    // of what was done. Its record stays for the next start or launch.
    try {
        mark_running_daemon_stale(engine, codex_home, key);
        const DaemonAction action = restart_stale_codex_daemon(engine, codex_home);
        return {{"action", daemon_action_name(action)},
                {"message", action == DaemonAction::SessionsOpen ? Json(std::string(sessions_open)) : Json(nullptr)}};
    } catch (const AppError& error) {
        return {{"action", "restartFailed"}, {"message", fmt::format("{} {}", error.text(), sessions_open)}};
    }
}

void restart_stale_codex_daemon_before_launch(Engine& engine, const std::filesystem::path& codex_home) {
    const bool keeps_key = stale_daemon_keeps_old_key(engine, codex_home);
    DaemonAction action;
    try {
        action = restart_stale_codex_daemon(engine, codex_home);
    } catch (const AppError&) {
        // A daemon kept only for the providers still serves new sessions right.
        if (keeps_key) throw;
        return;
    }
    if (action == DaemonAction::SessionsOpen && keeps_key) throw AppError::message(kSessionsOpenRefusal);
}

void restart_stale_codex_daemons(const Engine& engine) {
    for (const std::filesystem::path& home : homes_with_stale_daemons(engine.paths)) {
        try {
            (void)restart_stale_codex_daemon(engine, home);
        } catch (const AppError&) {
            // The record stays: the next start or launch tries again.
        }
    }
}

}  // namespace hl
