#include "codex_daemon/stale_codex_daemons.h"

#include <limits>
#include <map>
#include <string>

#include "engine/engine.h"
#include "platform/durable_files.h"
#include "platform/json_files.h"
#include "storage/app_paths.h"
#include "util/json_fields.h"
#include "util/path_text.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRecordFile = "stale-codex-daemons.json";

struct StaleDaemon {
    bool pending = false;  // a change began and has not been followed by a look at the daemon
    bool key = false;      // the pair changed, not only what the daemon keeps of the providers
    std::optional<platform::ProcessInfo> daemon;
};
// By the home's path as text.
using StaleDaemonsByHome = std::map<std::string, StaleDaemon>;

fs::path stale_record_path(const AppPaths& paths) { return paths.data_dir / kRecordFile; }

// The record's key for a home; nothing for a path that its text doesn't give back.
std::optional<std::string> stale_home_key(const fs::path& codex_home) {
    std::string text = path_text(codex_home);
    if (fs::path(text) != codex_home) return std::nullopt;
    return text;
}

std::optional<platform::ProcessInfo> recorded_process(const Json& entry) {
    const Json* pid = member(entry, "pid");
    const Json* start = member(entry, "startTime");
    const long long pid_value = pid ? json_int64(*pid).value_or(0) : 0;
    const long long start_value = start ? json_int64(*start).value_or(-1) : -1;
    if (pid_value <= 0 || pid_value > std::numeric_limits<pid_t>::max() || start_value < 0) return std::nullopt;
    platform::ProcessInfo info;
    info.pid = static_cast<pid_t>(pid_value);
    info.start_time = static_cast<unsigned long long>(start_value);
    return info;
}

// The program's own bookkeeping: a record it can't read names no daemon, and the next write replaces it.
StaleDaemonsByHome read_stale_record(const AppPaths& paths) {
    StaleDaemonsByHome record;
    const Json document = read_json_or_default(stale_record_path(paths), Json::object());
    const Json* homes = member(document, "homes");
    if (!homes || !homes->is_object()) return record;
    for (const auto& [home, entry] : homes->items()) {
        StaleDaemon stale{true_member(entry, "pending"), true_member(entry, "key"), recorded_process(entry)};
        if (stale.pending || stale.daemon) record[home] = stale;
    }
    return record;
}

void write_stale_record(const AppPaths& paths, const StaleDaemonsByHome& record) {
    Json homes = Json::object();
    for (const auto& [home, stale] : record) {
        Json entry{{"key", stale.key}, {"pending", stale.pending}};
        if (stale.daemon) {
            entry["pid"] = static_cast<long long>(stale.daemon->pid);
            entry["startTime"] = static_cast<long long>(stale.daemon->start_time);
        }
        homes[home] = std::move(entry);
    }
    write_json_atomic(stale_record_path(paths), Json{{"homes", std::move(homes)}});
}

bool same_process(const platform::ProcessInfo& a, const platform::ProcessInfo& b) {
    return a.pid == b.pid && a.start_time == b.start_time;
}

// The entry after a look at the home's daemon now: a pending change makes the running daemon stale; a
// recorded daemon that has ended, or whose pid now names another process, is forgotten. False when no
// stale daemon is left.
bool look_at_daemon(const Engine& engine, const fs::path& codex_home, StaleDaemon& stale) {
    const std::optional<platform::ProcessInfo> running = running_codex_daemon(engine, codex_home);
    if (stale.pending && running) stale.daemon = running;
    stale.pending = false;
    if (stale.daemon && !(running && same_process(*running, *stale.daemon))) stale.daemon.reset();
    return stale.daemon.has_value();
}

}  // namespace

void mark_codex_change_begun(const AppPaths& paths, const fs::path& codex_home) {
    const std::optional<std::string> key = stale_home_key(codex_home);
    if (!key) return;
    StaleDaemonsByHome record = read_stale_record(paths);
    StaleDaemon& stale = record[*key];
    stale.pending = true;
    stale.key = true;
    write_stale_record(paths, record);
}

void mark_running_daemon_stale(const Engine& engine, const fs::path& codex_home, bool key) {
    const std::optional<std::string> name = stale_home_key(codex_home);
    if (!name) return;
    StaleDaemonsByHome record = read_stale_record(engine.paths);
    StaleDaemon& stale = record[*name];
    stale.pending = true;
    stale.key = stale.key || key;
    if (!look_at_daemon(engine, codex_home, stale)) record.erase(*name);
    write_stale_record(engine.paths, record);
}

DaemonAction restart_stale_codex_daemon(const Engine& engine, const fs::path& codex_home) {
    const std::optional<std::string> name = stale_home_key(codex_home);
    if (!name) return DaemonAction::NotRunning;
    StaleDaemonsByHome record = read_stale_record(engine.paths);
    const auto found = record.find(*name);
    if (found == record.end()) return DaemonAction::NotRunning;
    DaemonAction action = DaemonAction::NotRunning;
    if (look_at_daemon(engine, codex_home, found->second)) action = restart_codex_daemon(engine, codex_home);
    // Restarted: the daemon running now read the files as they are. A daemon started since the one
    // recorded is newer and stays as it is.
    if (action != DaemonAction::SessionsOpen) record.erase(found);
    write_stale_record(engine.paths, record);
    return action;
}

bool stale_daemon_keeps_old_key(const Engine& engine, const fs::path& codex_home) {
    const std::optional<std::string> name = stale_home_key(codex_home);
    if (!name) return false;
    StaleDaemonsByHome record = read_stale_record(engine.paths);
    const auto found = record.find(*name);
    if (found == record.end() || !found->second.key) return false;
    return look_at_daemon(engine, codex_home, found->second);
}

void remove_stale_daemon_record_leftovers(const AppPaths& paths) {
    remove_stale_temporary_files(paths.data_dir, kRecordFile);
}

std::vector<fs::path> homes_with_stale_daemons(const AppPaths& paths) {
    std::vector<fs::path> homes;
    for (const auto& [home, stale] : read_stale_record(paths)) homes.emplace_back(home);
    return homes;
}

}  // namespace hl
