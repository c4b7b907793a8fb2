#include "codex_daemon/stale_codex_daemons.h"

#include <limits>
#include <map>
#include <string>

#include <fmt/core.h>

#include "engine/engine.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "storage/app_paths.h"
#include "storage/set_aside_records.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "util/json_text.h"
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

struct StaleRecord {
    StaleDaemonsByHome homes;
    // A record that could not be read was set aside since the last start: the daemon of any home this
    // program changed may keep an earlier key.
    bool set_aside = false;
};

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

StaleRecord record_in(const std::string& text) {
    if (text.empty()) throw AppError::message("it is empty");
    const Json document = parse_json_text(skip_byte_order_marks(text));
    const Json* homes = member(document, "homes");
    if (!homes || !homes->is_object()) throw AppError::message("it holds no list of Codex homes");
    StaleRecord record;
    record.set_aside = true_member(document, "setAside");
    for (const auto& [home, entry] : homes->items()) {
        StaleDaemon stale{true_member(entry, "pending"), true_member(entry, "key"), recorded_process(entry)};
        if (stale.pending || stale.daemon) record.homes[home] = stale;
    }
    return record;
}

void write_stale_record(const AppPaths& paths, const StaleRecord& record) {
    Json homes = Json::object();
    for (const auto& [home, stale] : record.homes) {
        Json entry{{"key", stale.key}, {"pending", stale.pending}};
        if (stale.daemon) {
            entry["pid"] = static_cast<long long>(stale.daemon->pid);
            entry["startTime"] = static_cast<long long>(stale.daemon->start_time);
        }
        homes[home] = std::move(entry);
    }
    Json document{{"homes", std::move(homes)}};
    if (record.set_aside) document["setAside"] = true;
    write_json_atomic(stale_record_path(paths), document);
}

// The record. One that can't be read (a disk error included: the next write would empty it) is never
// emptied: it is set aside for the next start to take back or the diagnostics to name, and the new one
// says so. The Io error when it can't be moved.
StaleRecord read_stale_record(const AppPaths& paths) {
    const fs::path path = stale_record_path(paths);
    try {
        if (std::optional<std::string> damage = record_entry_damage(path)) throw AppError::message(*damage);
        const std::optional<std::string> text = read_file_if_exists(path);
        if (!text) return {};
        return record_in(*text);
    } catch (const AppError&) {
        (void)set_aside_record(path);
    }
    StaleRecord record;
    record.set_aside = true;
    write_stale_record(paths, record);
    return record;
}

void merge_into(StaleRecord& record, const StaleRecord& kept) {
    record.set_aside = record.set_aside || kept.set_aside;
    for (const auto& [home, stale] : kept.homes) {
        StaleDaemon& entry = record.homes[home];
        entry.pending = entry.pending || stale.pending;
        entry.key = entry.key || stale.key;
        if (!entry.daemon) entry.daemon = stale.daemon;
    }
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
    StaleRecord record = read_stale_record(paths);
    StaleDaemon& stale = record.homes[*key];
    stale.pending = true;
    stale.key = true;
    write_stale_record(paths, record);
}

void mark_running_daemon_stale(const Engine& engine, const fs::path& codex_home, bool key) {
    const std::optional<std::string> name = stale_home_key(codex_home);
    if (!name) return;
    StaleRecord record = read_stale_record(engine.paths);
    StaleDaemon& stale = record.homes[*name];
    stale.pending = true;
    stale.key = stale.key || key;
    if (!look_at_daemon(engine, codex_home, stale)) record.homes.erase(*name);
    write_stale_record(engine.paths, record);
}

DaemonAction restart_stale_codex_daemon(const Engine& engine, const fs::path& codex_home) {
    const std::optional<std::string> name = stale_home_key(codex_home);
    if (!name) return DaemonAction::NotRunning;
    StaleRecord record = read_stale_record(engine.paths);
    const auto found = record.homes.find(*name);
    if (found == record.homes.end()) return DaemonAction::NotRunning;
    DaemonAction action = DaemonAction::NotRunning;
    if (look_at_daemon(engine, codex_home, found->second)) action = restart_codex_daemon(engine, codex_home);
    // Restarted: the daemon running now read the files as they are. A daemon started since the one
    // recorded is newer and stays as it is.
    if (action != DaemonAction::SessionsOpen) record.homes.erase(found);
    write_stale_record(engine.paths, record);
    return action;
}

bool stale_daemon_keeps_old_key(const Engine& engine, const fs::path& codex_home) {
    const std::optional<std::string> name = stale_home_key(codex_home);
    if (!name) return false;
    StaleRecord record = read_stale_record(engine.paths);
    const auto found = record.homes.find(*name);
    if (found == record.homes.end() || !found->second.key) return false;
    return look_at_daemon(engine, codex_home, found->second);
}

void remove_stale_daemon_record_leftovers(const AppPaths& paths) {
    remove_stale_temporary_files(paths.data_dir, kRecordFile);
}

std::vector<fs::path> homes_with_stale_daemons(const AppPaths& paths) {
    std::vector<fs::path> homes;
    for (const auto& [home, stale] : read_stale_record(paths).homes) homes.emplace_back(home);
    return homes;
}

void take_back_set_aside_daemon_records(const AppPaths& paths, const std::function<std::vector<fs::path>()>& changed_homes) {
    StaleRecord record = read_stale_record(paths);
    std::vector<fs::path> taken;
    for (const SetAsideRecord& kept : set_aside_records(stale_record_path(paths), [](const std::string& text) { (void)record_in(text); })) {
        if (!kept.why.empty()) continue;  // named by the diagnostics until the user removes it
        merge_into(record, record_in(read_file_bytes(kept.path)));
        taken.push_back(kept.path);
    }
    if (!record.set_aside && taken.empty()) return;
    if (record.set_aside) {
        // What the lost record named is unknown: every home this program changed counts as changed.
        for (const fs::path& home : changed_homes()) {
            const std::optional<std::string> key = stale_home_key(home);
            if (!key) continue;
            StaleDaemon& stale = record.homes[*key];
            stale.pending = true;
            stale.key = true;
        }
        record.set_aside = false;
    }
    write_stale_record(paths, record);
    // Only once the record holds what they named.
    for (const fs::path& path : taken) remove_file_durably(path);
}

std::vector<std::string> set_aside_daemon_records(const AppPaths& paths) {
    std::vector<std::string> notes;
    for (const SetAsideRecord& kept : set_aside_records(stale_record_path(paths), [](const std::string& text) { (void)record_in(text); })) {
        if (kept.why.empty()) {
            notes.push_back(fmt::format("the record of Codex daemons to restart could not be read for a moment and is kept as {}; "
                                        "the next start of Harborlite takes it back",
                                        path_text(kept.path)));
            continue;
        }
        notes.push_back(fmt::format(
            "the record of Codex daemons to restart could not be read ({}) and is kept as {}; Harborlite restarts the "
            "app-server daemon of every Codex home it changed at its next start where no session is open. Remove the file",
            kept.why, path_text(kept.path)));
    }
    return notes;
}

}  // namespace hl
