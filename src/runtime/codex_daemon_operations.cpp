#include "runtime/codex_daemon_operations.h"

#include <fmt/core.h>

#include "runtime/codex_daemon.h"
#include "util/app_error.h"

namespace hl {

Json refresh_codex_daemon(Engine& engine, const std::filesystem::path& codex_home, std::string_view sessions_open) {
    // The change is made by now: a daemon that can't be restarted is said, never turned into a failure
    // of what was done.
    try {
        const DaemonAction action = restart_codex_daemon(engine, codex_home);
        return {{"action", daemon_action_name(action)},
                {"message", action == DaemonAction::SessionsOpen ? Json(std::string(sessions_open)) : Json(nullptr)}};
    } catch (const AppError& error) {
        return {{"action", "restartFailed"}, {"message", fmt::format("{} {}", error.text(), sessions_open)}};
    }
}

}  // namespace hl
