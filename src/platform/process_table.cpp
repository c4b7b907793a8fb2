#include "platform/process_table.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <map>
#include <sstream>
#include <system_error>

#include "util/app_error.h"

namespace hl::platform {
namespace {

// Plain read(2): a /proc file of a process that exits mid-read fails with ESRCH, which the stream
// library would turn into an exception.
bool read_whole(const std::string& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buffer[4096];
    bool whole = true;
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) whole = false;
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return whole;
}

template <class Number>
bool parse_number(std::string_view text, Number& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// /proc/PID/stat: "pid (comm) state ppid ..." where comm may hold spaces and parentheses, so the
// fields after it are counted from the last ")".
std::optional<ProcessInfo> parse_stat(pid_t pid, std::string_view stat) {
    auto open = stat.find('(');
    auto close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    info.name = std::string(stat.substr(open + 1, close - open - 1));
    std::istringstream rest{std::string(stat.substr(close + 1))};
    std::string field;
    // Fields from 3 (state) on; ppid is field 4, starttime field 22.
    for (int index = 3; index <= 22 && rest >> field; ++index) {
        // A process that has ended but is not yet reaped (a zombie, or one being torn down) runs nothing
        // and takes no signal: it is gone, or it would read as a Codex left running.
        if (index == 3 && (field == "Z" || field == "X" || field == "x")) return std::nullopt;
        if (index == 4 && !parse_number(field, info.parent)) return std::nullopt;
        if (index == 22) {
            if (!parse_number(field, info.start_time)) return std::nullopt;
            return info;
        }
    }
    return std::nullopt;
}

class ProcInspector final : public ProcessInspector {
public:
    std::vector<ProcessInfo> list() const override {
        std::vector<ProcessInfo> processes;
        std::error_code error;
        std::filesystem::directory_iterator entry("/proc", error), end;
        if (error) throw AppError::io(error.value());
        for (; !error && entry != end; entry.increment(error)) {
            pid_t pid = 0;
            if (!parse_number(entry->path().filename().native(), pid)) continue;
            if (auto info = read_process(pid)) processes.push_back(std::move(*info));  // gone meanwhile: skipped
        }
        if (error) throw AppError::io(error.value());
        return processes;
    }

    std::optional<std::string> environment_value(pid_t pid, std::string_view name) const override {
        std::string block;
        if (!read_whole("/proc/" + std::to_string(pid) + "/environ", block)) return std::nullopt;
        std::string_view rest(block);
        while (!rest.empty()) {
            auto end = rest.find('\0');
            std::string_view entry = rest.substr(0, end);
            if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
                return std::string(entry.substr(name.size() + 1));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        return std::nullopt;
    }

    std::optional<std::map<std::string, std::string, std::less<>>> environment(pid_t pid) const override {
        std::string block;
        if (!read_whole("/proc/" + std::to_string(pid) + "/environ", block)) return std::nullopt;
        std::map<std::string, std::string, std::less<>> variables;
        std::string_view rest(block);
        while (!rest.empty()) {
            auto end = rest.find('\0');
            std::string_view entry = rest.substr(0, end);
            // The first of two entries of one name is the one getenv(3) gives.
            if (auto equals = entry.find('='); equals != std::string_view::npos && equals > 0)
                variables.emplace(std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1)));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        return variables;
    }

    std::optional<std::filesystem::path> working_directory(pid_t pid) const override {
        std::error_code error;
        auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
        if (error) return std::nullopt;
        return target;
    }
};

}  // namespace

std::shared_ptr<const ProcessInspector> proc_process_inspector() {
    static const auto instance = std::make_shared<const ProcInspector>();
    return instance;
}

std::optional<ProcessInfo> read_process(pid_t pid) {
    std::string stat;
    if (!read_whole("/proc/" + std::to_string(pid) + "/stat", stat)) return std::nullopt;
    return parse_stat(pid, stat);
}

std::optional<std::string> process_executable(pid_t pid) {
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) return std::nullopt;
    return target.native();
}

std::vector<ProcessInfo> descendants_of(const std::vector<ProcessInfo>& table, pid_t root) {
    std::vector<ProcessInfo> found;
    std::vector<pid_t> frontier{root};
    while (!frontier.empty()) {
        std::vector<pid_t> next;
        for (const ProcessInfo& info : table) {
            for (pid_t parent : frontier) {
                if (info.parent == parent && info.pid != root) {
                    found.push_back(info);
                    next.push_back(info.pid);
                    break;
                }
            }
        }
        frontier = std::move(next);
        if (found.size() > table.size()) break;  // a cycle in a torn snapshot
    }
    return found;
}

bool kill_if_unchanged(const ProcessInfo& info) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, info.pid, 0));
    if (pidfd < 0) return false;
    // The pidfd now pins whichever process holds the pid; signal it only if that is still the one seen.
    auto now = read_process(info.pid);
    bool same = now && now->start_time == info.start_time;
    bool sent = same && ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
    ::close(pidfd);
    return sent;
}

}  // namespace hl::platform
