#pragma once
// Which app-server daemon of a Codex home read the home's files before this program last changed them.
// The daemon keeps the auth.json and providers it read at its start, so such a daemon must start again
// before it serves another session; while a session of the home is open it can't, and the record under
// the data directory keeps it until a later start of the program or a launch finds none open. The
// daemon is named by pid and start time, so a daemon started since is left alone.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codex_daemon/codex_daemon.h"

namespace hl {

struct AppPaths;

// Before a change of the home's config.toml/auth.json pair: from here on every daemon running at the
// next look is stale, also when the change is cut short. Throws when the record can't be written.
void mark_codex_change_begun(const AppPaths& paths, const std::filesystem::path& codex_home);

// After a change (`key`: of the pair; else of what the daemon keeps of config.toml's providers): the
// home's running daemon read the files before it, or while it ran, and is recorded as stale.
void mark_running_daemon_stale(const Engine& engine, const std::filesystem::path& codex_home, bool key);

// Restarts the home's stale daemon unless a thread lock is held (SessionsOpen, and it stays recorded);
// NotRunning when none is recorded or it has ended. A newer daemon is never restarted. Throws when the
// restart fails.
DaemonAction restart_stale_codex_daemon(const Engine& engine, const std::filesystem::path& codex_home);

// Whether the home's daemon still runs with the key of an earlier pair.
bool stale_daemon_keeps_old_key(const Engine& engine, const std::filesystem::path& codex_home);

// Removes what a write of the record killed midway left beside it; a start does, under the instance lock.
void remove_stale_daemon_record_leftovers(const AppPaths& paths);

// The homes the record names.
std::vector<std::filesystem::path> homes_with_stale_daemons(const AppPaths& paths);

// A record that can't be read (garbage, empty, a folder or a link to nothing in its place, or a read
// that fails) is never emptied: every reader sets it aside ("stale-codex-daemons.unreadable-<hex>.json")
// and begins a new record that says so; the Io error when it can't be moved.
//
// At a start, under the instance lock: the records set aside that can be read now are taken back in
// (and removed once the record holds them); when one could not be read, the daemon of each home of
// `changed_homes` (every home this program changed) counts as stale, so the one it named is restarted.
void take_back_set_aside_daemon_records(const AppPaths& paths,
                                        const std::function<std::vector<std::filesystem::path>()>& changed_homes);

// One line for each record set aside: where it is, why it can't be read, and what to do.
std::vector<std::string> set_aside_daemon_records(const AppPaths& paths);

}  // namespace hl
