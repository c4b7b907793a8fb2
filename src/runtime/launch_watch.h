#pragma once
// The watch after a CLI launch: the launch counts only when a Codex of this launch (one carrying its
// marker) has run through a whole watch. The terminal's own status says nothing (Debian's xterm exits
// 0 whatever its command does), so the CLI's command is wrapped: when Codex ends, its exit status and
// its error output land in files of ours in the data directory, and a Codex that ended within the
// watch fails the launch with its own words. A launch that counted keeps its files, so a Codex that
// ends later with an error is still told with its words (launch_end); the sweep of the launch's marker
// removes them.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace hl {

class Engine;
struct AppPaths;

class LaunchWatch {
public:
    // Files for the launch `marker` in the data directory's launch folder (created here).
    LaunchWatch(const Engine& engine, const std::string& marker);
    ~LaunchWatch();
    LaunchWatch(const LaunchWatch&) = delete;
    LaunchWatch& operator=(const LaunchWatch&) = delete;

    // `command` run through a shell wrapper that sends its error output to our file and writes its exit
    // status to another when it ends; what the terminal is given after "-e".
    std::vector<std::string> wrap(const std::vector<std::string>& command) const;

    // Waits until one marked Codex has run for engine.launch_watch (it must show up within 20 watches).
    // Throws "Codex launch failed: ..." when Codex ended within the watch (its status, its first error
    // line and the last lines of its error output, without a backtrace), when the terminal ended at once with an error, or when no Codex of this
    // launch ran in time (the terminal is then killed). Nothing is left behind either way.
    void watch(Engine& engine, platform::SpawnedProcess& terminal);

    // The launch counted: its files stay for launch_end, until its marker is swept.
    void keep() { kept_ = true; }

private:
    void watch_until_running(Engine& engine, platform::SpawnedProcess& terminal);

    std::filesystem::path errors_;
    std::filesystem::path status_;
    std::string marker_;
    bool kept_ = false;
};

// What became of the Codex of a launch that counted. `ended` once it has ended, or when nothing of the
// launch is known any more; `failure` when it ended with another status than 0: that status and its
// error output's words. A text that is no launch id of ours is refused.
struct LaunchEnd {
    bool ended = false;
    std::optional<std::string> failure;
};
LaunchEnd launch_end(const AppPaths& paths, const std::string& launch_id);

// Removes the watch files of a launch (its marker swept). Never fails: a leftover harms nothing.
void remove_launch_watch_files(const AppPaths& paths, const std::string& marker);

}  // namespace hl
