#pragma once
// Child processes: started with posix_spawn (never through a shell), standard input from /dev/null, no
// descriptor beyond 0-2 inherited, default signal dispositions, in a process group of their own.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hl::platform {

struct SpawnRequest {
    std::filesystem::path program;   // run as named: no PATH search
    std::vector<std::string> arguments;  // after argv[0], which is the program
    std::vector<std::pair<std::string, std::string>> environment;  // the child's whole environment
    std::optional<std::filesystem::path> workdir;  // else the program's own
    bool inherit_output = false;  // standard output and error: the program's own, else /dev/null
    // A session of its own (setsid) in place of a process group of its own, so the child outlives the
    // program's session and terminal.
    bool new_session = false;
};

// A started child that has not been reaped. Its pid can't be reused while this object lives unreaped,
// and the pidfd names this one process even after that.
class SpawnedProcess {
public:
    SpawnedProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Whether the process has ended, reaping it when it has; never blocks. Throws the Io error.
    [[nodiscard]] bool has_exited();
    // Waits at most `limit` for the end; true when it ended (and is reaped).
    [[nodiscard]] bool wait_for(std::chrono::milliseconds limit);
    // SIGKILL through the pidfd; true when sent or the process had already ended.
    [[nodiscard]] bool kill();
    // SIGKILL to the whole process group the child leads (only while it is unreaped).
    void kill_group();
    // The exit code once reaped after a normal exit.
    std::optional<int> exit_code() const { return exit_code_; }

private:
    pid_t pid_;
    int pidfd_;
    bool reaped_ = false;
    std::optional<int> exit_code_;
};

// Throws AppError::io with the start error (a missing program, a file that is no executable, ...).
std::unique_ptr<SpawnedProcess> spawn_process(const SpawnRequest& request);

// Starts a child that nobody keeps; a waiter reaps it when it ends.
void spawn_detached(const SpawnRequest& request);

// The running program's own process id.
pid_t own_process_id();

// Waits at most `limit` for the process `pid` (not necessarily a child) to end; true when it has ended
// or there is none. A process that ended but was not yet reaped counts as ended.
[[nodiscard]] bool wait_for_process_end(pid_t pid, std::chrono::milliseconds limit);

struct CapturedRun {
    std::optional<int> exit_code;  // nothing when killed or ended by a signal
    std::string output;            // standard output
    std::string errors;            // standard error
    bool timed_out = false;
};

// Runs a child with both output pipes read together, waiting at most `limit`; past that its whole
// process group is killed. Throws AppError::io when it can't be started.
CapturedRun run_captured(const SpawnRequest& request, std::chrono::milliseconds limit);

}  // namespace hl::platform
