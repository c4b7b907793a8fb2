#include "runtime/launch_watch.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "engine/engine.h"
#include "platform/files.h"
#include "platform/private_directory.h"
#include "runtime/codex_places.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/text.h"
#include "util/utf8_lossy.h"

namespace hl {
namespace {

constexpr std::chrono::milliseconds kPollInterval{20};
// How many watches' length a Codex may take to show up at all (a terminal slow to open its window).
constexpr int kStartWatches = 20;
constexpr std::size_t kErrorLines = 12;
constexpr std::size_t kErrorBytes = 4096;
// Codex's words stand at the start; a runaway error output is not read past this.
constexpr std::size_t kErrorReadBytes = 1024 * 1024;

// $1 the error file, $2 the status file, then the command. The status is written only while the error
// file is there: after a launch that failed, or whose marker was swept, both are gone and the wrapper
// leaves nothing when Codex ends later. Only shell builtins are used: the PATH Codex is given need not hold any tool. The status
// is one short write; a file seen before it holds a line is read again.
constexpr const char* kWrapper =
    "errors=\"$1\"; status=\"$2\"; shift 2\n"
    "\"$@\" 2>>\"$errors\"\n"
    "code=$?\n"
    "if [ -e \"$errors\" ]; then printf '%s\\n' \"$code\" > \"$status\"; fi\n"
    "exit \"$code\"\n";

std::filesystem::path watch_folder(const AppPaths& paths) { return paths.data_dir / "launches"; }
std::filesystem::path errors_file(const AppPaths& paths, const std::string& marker) {
    return watch_folder(paths) / (marker + ".stderr");
}
std::filesystem::path status_file(const AppPaths& paths, const std::string& marker) {
    return watch_folder(paths) / (marker + ".status");
}

// Codex's exit status once the wrapper has written it whole.
std::optional<std::string> written_status(const std::filesystem::path& file) {
    const std::optional<std::string> text = read_file_if_exists(file);
    if (!text || text->find('\n') == std::string::npos) return std::nullopt;
    return std::string(trim_unicode(*text));
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && blank(lines.back())) lines.pop_back();
    return lines;
}

// A backtrace (RUST_BACKTRACE set) says where, never what: only the lines before it count.
std::vector<std::string_view> without_backtrace(std::vector<std::string_view> lines) {
    for (std::size_t index = 1; index < lines.size(); ++index) {
        std::string_view heading = lines[index];
        heading.remove_prefix(std::min(heading.find_first_not_of(" \t"), heading.size()));
        if (ascii_lower(heading).starts_with("stack backtrace:")) {
            lines.resize(index);
            while (!lines.empty() && blank(lines.back())) lines.pop_back();
            break;
        }
    }
    return lines;
}

// One line as text, cut to the bound (a cut character becomes U+FFFD).
std::string line_text(std::string_view line) { return utf8_lossy(line.substr(0, kErrorBytes)); }

// What Codex wrote to its error output, as text: its last lines, and before them its first error line
// when that is not among them (Codex's own words come first; what follows them can be long).
std::string error_words(const std::string& bytes) {
    const std::vector<std::string_view> lines =
        without_backtrace(split_lines(std::string_view(bytes).substr(0, kErrorReadBytes)));
    std::size_t first_tail = lines.size() > kErrorLines ? lines.size() - kErrorLines : 0;
    std::string tail;
    for (std::size_t index = lines.size(); index > first_tail; --index) {
        const std::string line = line_text(lines[index - 1]);
        if (!tail.empty() && tail.size() + line.size() + 1 > kErrorBytes) {
            first_tail = index;
            break;
        }
        tail.insert(0, line + (tail.empty() ? "" : "\n"));
    }
    for (std::size_t index = 0; index < first_tail; ++index) {
        if (ascii_lower(lines[index]).find("error") != std::string::npos)
            return line_text(lines[index]) + "\n\u2026\n" + tail;
    }
    return tail;
}

// A launch that failed leaves no terminal behind, nor one unreaped: it gets `grace` to close by itself
// (it does once its command has ended), then it is killed.
void end_terminal(platform::SpawnedProcess& terminal, std::chrono::milliseconds grace) {
    try {
        if (terminal.wait_for(grace)) return;
        (void)terminal.kill();
        (void)terminal.wait_for(std::chrono::seconds(5));
    } catch (const AppError&) {
        // The launch's own failure is the answer.
    }
}

using Sighting = std::pair<pid_t, unsigned long long>;  // pid and start time: one process, never a reused pid

// The running processes named codex that carry the launch's marker.
std::set<Sighting> marked_codex(const Engine& engine, const std::string& marker) {
    std::vector<platform::ProcessInfo> table;
    try {
        table = engine.process_inspector->list();
    } catch (const AppError&) {
        throw AppError::message("Codex launch failed: running processes could not be inspected");
    }
    std::set<Sighting> found;
    for (const platform::ProcessInfo& info : table) {
        if (info.name != codex_places::kCliProcessName) continue;
        if (engine.process_inspector->environment_value(info.pid, codex_places::kLaunchMarkerVariable) == marker)
            found.emplace(info.pid, info.start_time);
    }
    return found;
}

}  // namespace

LaunchWatch::LaunchWatch(const Engine& engine, const std::string& marker) : marker_(marker) {
    create_private_directories(watch_folder(engine.paths));
    errors_ = errors_file(engine.paths, marker);
    status_ = status_file(engine.paths, marker);
    write_file_atomic(errors_, "", FilePermissions::OwnerOnly);
}

LaunchWatch::~LaunchWatch() {
    if (kept_) return;
    for (const std::filesystem::path& file : {errors_, status_}) {
        try {
            remove_file_if_exists(file);
        } catch (const AppError&) {
            // A leftover in our own folder harms nothing; the launch's answer matters more.
        }
    }
}

LaunchEnd launch_end(const AppPaths& paths, const std::string& launch_id) {
    // Only the text of a marker names a file of ours: never a path.
    const bool marker_text = !launch_id.empty() && launch_id.size() <= 64 &&
                             std::all_of(launch_id.begin(), launch_id.end(), [](char c) {
                                 return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
                             });
    if (!marker_text) throw AppError::message("unknown launch id");
    if (const std::optional<std::string> code = written_status(status_file(paths, launch_id))) {
        if (*code == "0") return {true, std::nullopt};
        const std::string words = error_words(read_file_if_exists(errors_file(paths, launch_id)).value_or(""));
        return {true, fmt::format("Codex ended with status {}{}", *code,
                                  words.empty() ? std::string(" and no error output") : ":\n" + words)};
    }
    return {!exists_at(errors_file(paths, launch_id)), std::nullopt};
}

void remove_launch_watch_files(const AppPaths& paths, const std::string& marker) {
    for (const std::filesystem::path& file : {errors_file(paths, marker), status_file(paths, marker)}) {
        try {
            remove_file_if_exists(file);
        } catch (const AppError&) {
            // Nothing reads it again once its marker is gone.
        }
    }
}

std::vector<std::string> LaunchWatch::wrap(const std::vector<std::string>& command) const {
    std::vector<std::string> wrapped = {"/bin/sh", "-c", kWrapper, "codex-launch", errors_.string(), status_.string()};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}

void LaunchWatch::watch(Engine& engine, platform::SpawnedProcess& terminal) {
    try {
        watch_until_running(engine, terminal);
    } catch (const AppError&) {
        end_terminal(terminal, engine.launch_watch);
        throw;
    }
}

void LaunchWatch::watch_until_running(Engine& engine, platform::SpawnedProcess& terminal) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto limit = start + engine.launch_watch * kStartWatches;
    // Codex counts once one process of the launch has been seen named codex at every look for a whole
    // watch. A launcher script carries that name only until it hands over (`env node …`), and a Codex
    // that shows up late, behind a slow terminal, still gets a whole watch in which to fail.
    std::map<Sighting, Clock::time_point> seen_since;
    bool terminal_ended = false;
    for (;;) {
        if (std::optional<std::string> code = written_status(status_)) {
            const std::string words = error_words(read_file_if_exists(errors_).value_or(""));
            throw AppError::message(
                fmt::format("Codex launch failed: Codex ended at once with status {}{}", *code,
                            words.empty() ? std::string(" and no error output") : ":\n" + words));
        }
        if (!terminal_ended && terminal.has_exited()) {
            terminal_ended = true;
            const std::optional<int> code = terminal.exit_code();
            // A terminal that ran the wrapper itself ends with Codex's status: the words come first.
            if (exists_at(status_)) continue;
            if (code != 0)
                throw AppError::message(
                    code ? fmt::format("Codex launch failed: the terminal exited at once with status {}", *code)
                         : std::string("Codex launch failed: the terminal was ended at once by a signal"));
        }
        const auto now = Clock::now();
        std::map<Sighting, Clock::time_point> still;
        for (const Sighting& sighting : marked_codex(engine, marker_)) {
            auto earlier = seen_since.find(sighting);
            still.emplace(sighting, earlier == seen_since.end() ? now : earlier->second);
        }
        seen_since = std::move(still);
        const bool watched = std::any_of(seen_since.begin(), seen_since.end(), [&](const auto& entry) {
            return now - entry.second >= engine.launch_watch;
        });
        if (watched) {
            // Codex may have ended between the two looks: its status decides.
            if (!exists_at(status_)) return;
            continue;
        }
        // One seen by the limit gets its whole watch.
        if (now >= limit && (seen_since.empty() || now >= limit + engine.launch_watch)) {
            throw AppError::message(fmt::format(
                "Codex launch failed: Codex was not running {} ms after the launch",
                std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count()));
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace hl
