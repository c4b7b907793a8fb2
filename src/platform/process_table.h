#pragma once
// The running processes as /proc shows them, and the forced end of one of them that never signals a
// pid that has since been given to another process.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hl::platform {

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;                   // the kernel's command name (the executable's file name)
    unsigned long long start_time = 0;  // in clock ticks since boot; tells a reused pid apart
};

class ProcessInspector {
public:
    virtual ~ProcessInspector() = default;
    // Every visible process that still runs (not one ended and waiting to be reaped); throws AppError
    // when the table can't be read at all.
    virtual std::vector<ProcessInfo> list() const = 0;
    // One variable of the process's environment; nothing when unset or unreadable (another user's).
    virtual std::optional<std::string> environment_value(pid_t pid, std::string_view name) const = 0;
    // The whole environment the process holds; nothing when it can't be read (another user's, or gone),
    // which an unset variable is not.
    virtual std::optional<std::map<std::string, std::string, std::less<>>> environment(pid_t pid) const = 0;
    // The process's working directory; nothing when it can't be read.
    virtual std::optional<std::filesystem::path> working_directory(pid_t pid) const = 0;
};

std::shared_ptr<const ProcessInspector> proc_process_inspector();

// The process with this pid as /proc shows it now; nothing when there is none, or it has ended and
// waits to be reaped.
std::optional<ProcessInfo> read_process(pid_t pid);

// The file the process runs (/proc/PID/exe), or nothing when it is gone or not ours to read.
std::optional<std::string> process_executable(pid_t pid);

// Every descendant of `root` in `table`, nearer generations first.
std::vector<ProcessInfo> descendants_of(const std::vector<ProcessInfo>& table, pid_t root);

// SIGKILL to the process `info` describes, unless its pid now belongs to a process that started at
// another time. True when the signal went out; false when that process is gone or was replaced.
[[nodiscard]] bool kill_if_unchanged(const ProcessInfo& info);

}  // namespace hl::platform
