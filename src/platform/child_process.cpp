/*
 * Starts, watches, waits for and kills child processes with posix_spawn plus Linux pidfds. start
 * builds every child the same way: stdin from /dev/null, output to pipes, /dev/null or the
 * program's own, descriptors from 3 up closed, a clean signal state and its own process group or
 * session. SpawnedProcess then tracks one unreaped child through has_exited, which reaps it, and
 * wait_for, kill and kill_group. Where the kernel gives no pidfd, these fall back to plain pids
 * and short sleeps. run_captured puts these together: it reads both pipes until they close, then
 * waits out the rest of the deadline and kills the whole group on a timeout.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "util/app_error.h"

namespace hl::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Owns a descriptor.
class Fd {
public:
    // Owns one descriptor, where -1 means none; reset closes it at most once.
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Holds posix_spawn's file actions and attributes for one start and destroys both on every way
// out, a throw included.
class SpawnSetup {
public:
    SpawnSetup() {
        check(posix_spawn_file_actions_init(&actions_));
        // A constructor that throws runs no destructor, so the file actions that are already set
        // up are destroyed here by hand.
        if (posix_spawnattr_init(&attributes_) != 0) {
            posix_spawn_file_actions_destroy(&actions_);
            throw AppError::io(ENOMEM);
        }
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The posix_spawn functions return an error number instead of setting errno, and that number
    // becomes the Io error.
    static void check(int result) {
        if (result != 0) throw AppError::io(result);
    }

    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

pid_t start(const SpawnRequest& request, int out_fd, int err_fd) {
    SpawnSetup setup;
    auto& actions = setup.actions_;
    SpawnSetup::check(posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0));
    if (out_fd >= 0) {
        SpawnSetup::check(posix_spawn_file_actions_adddup2(&actions, out_fd, 1));
        SpawnSetup::check(posix_spawn_file_actions_adddup2(&actions, err_fd, 2));
    } else if (!request.inherit_output) {
        SpawnSetup::check(posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0));
        SpawnSetup::check(posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0));
    }
    // File actions run in the child in the order they were added, so this comes after the dup2
    // actions: the copies on 1 and 2 stay open, while the pipe descriptors themselves and
    // everything else the parent holds are closed.
    SpawnSetup::check(posix_spawn_file_actions_addclosefrom_np(&actions, 3));
    if (request.workdir) SpawnSetup::check(posix_spawn_file_actions_addchdir_np(&actions, request.workdir->c_str()));

    // The child gets an empty signal mask and every signal reset to its default, whatever the
    // parent blocks or ignores.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // A new session also leads a new process group; asking for both would make setpgid fail.
    const short grouping = request.new_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    SpawnSetup::check(
        posix_spawnattr_setflags(&setup.attributes_, static_cast<short>(grouping | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)));
    // Process group 0 makes the child the leader of a new group whose id is its own pid;
    // kill_group relies on that.
    if (!request.new_session) SpawnSetup::check(posix_spawnattr_setpgroup(&setup.attributes_, 0));
    SpawnSetup::check(posix_spawnattr_setsigmask(&setup.attributes_, &none));
    SpawnSetup::check(posix_spawnattr_setsigdefault(&setup.attributes_, &all));

    const std::string program = request.program.string();
    // argv and envp point into program, the request's strings and variables, all of which outlive
    // the posix_spawn call below.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : request.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    variables.reserve(request.environment.size());
    for (const auto& [name, value] : request.environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    SpawnSetup::check(posix_spawn(&pid, program.c_str(), &actions, &setup.attributes_, argv.data(), envp.data()));
    return pid;
}

// Returns -1 where the kernel has no pidfd_open; callers then fall back to the plain pid.
int open_pidfd(pid_t pid) {
    // The child is ours and unreaped, so its pid can't have been reused yet.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return fd;
}

// Retries only on EINTR; any other error, ECHILD included, ends the wait.
void reap_blocking(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

SpawnedProcess::~SpawnedProcess() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool SpawnedProcess::has_exited() {
    if (reaped_) return true;
    int status = 0;
    pid_t result = ::waitpid(pid_, &status, WNOHANG);
    if (result < 0) {
        if (errno == ECHILD) return reaped_ = true;  // reaped elsewhere; it is gone either way
        throw AppError::io(errno);
    }
    if (result == 0) return false;
    // Only a normal exit sets the code, so a child ended by a signal is reaped with exit_code left
    // empty.
    if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
    return reaped_ = true;
}

bool SpawnedProcess::wait_for(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!has_exited()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        // With a pidfd, poll wakes when the process ends or the time runs out, and the loop checks
        // again. Without one it sleeps at most 10 ms a round, so a 25 ms limit sleeps 10, 10 and 5
        // ms before it returns false.
        if (pidfd_ >= 0) {
            pollfd entry{pidfd_, POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(left));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(left, 10)));
        }
    }
    return true;
}

bool SpawnedProcess::kill() {
    if (reaped_) return true;
    // The pidfd signals exactly this process. From either call, ESRCH means the process had
    // already ended.
    int result = pidfd_ >= 0 ? static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0))
                             : ::kill(pid_, SIGKILL);
    return result == 0 || errno == ESRCH;
}

void SpawnedProcess::kill_group() {
    // After a reap the pid, and so the group id, may belong to another process.
    if (!reaped_) ::killpg(pid_, SIGKILL);
}

std::unique_ptr<SpawnedProcess> spawn_process(const SpawnRequest& request) {
    pid_t pid = start(request, -1, -1);
    return std::make_unique<SpawnedProcess>(pid, open_pidfd(pid));
}

void spawn_detached(const SpawnRequest& request) {
    pid_t pid = start(request, -1, -1);
    // One detached thread per child blocks in waitpid, so the ended child doesn't stay a zombie.
    std::thread([pid] { reap_blocking(pid); }).detach();
}

pid_t own_process_id() { return ::getpid(); }

bool wait_for_process_end(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // ESRCH means no such process exists now; any other failure falls back to probing with
    // kill(pid, 0).
    if (pidfd.get() < 0 && errno == ESRCH) return true;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (pidfd.get() >= 0) {
            // The descriptor turns readable when the process ends, reaped or not.
            pollfd entry{pidfd.get(), POLLIN, 0};
            // A negative remaining time is clamped to 0, so poll only checks once and returns at
            // once.
            int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left, 0)));
            if (ready > 0) return true;
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) return false;
        } else if (::kill(pid, 0) != 0 && errno == ESRCH) {
            return true;
        }
        if (left <= 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 50)));
    }
}

CapturedRun run_captured(const SpawnRequest& request, std::chrono::milliseconds limit) {
    int out_pipe[2];
    int err_pipe[2];
    // The pipes are close-on-exec so other children spawned meanwhile don't inherit them; dup2
    // onto 1 and 2 in the child clears the flag on those copies.
    check_os(::pipe2(out_pipe, O_CLOEXEC) == 0);
    Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
    check_os(::pipe2(err_pipe, O_CLOEXEC) == 0);
    Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

    // No pidfd here, so the wait_for below polls in 10 ms slices.
    SpawnedProcess child(start(request, out_write.get(), err_write.get()), -1);
    // The parent's write ends close at once, so the reads see end of file once the child, and
    // whatever inherited its output, closes theirs.
    out_write.reset();
    err_write.reset();

    CapturedRun run;
    const auto deadline = Clock::now() + limit;
    std::string* sinks[2] = {&run.output, &run.errors};
    pollfd entries[2] = {{out_read.get(), POLLIN, 0}, {err_read.get(), POLLIN, 0}};
    int open_count = 2;
    char buffer[8192];
    while (open_count > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            run.timed_out = true;
            break;
        }
        int ready = ::poll(entries, 2, static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR) continue;
            run.timed_out = true;  // can't watch the pipes any more: end it as if its time were up
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe still reports POLLHUP, which makes read return 0. An entry set to -1
            // is skipped by poll from then on.
            if (entries[i].fd < 0 || entries[i].revents == 0) continue;
            ssize_t count = ::read(entries[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                entries[i].fd = -1;
                --open_count;
            }
        }
    }
    // Both pipes closed before the deadline, so the child gets the time that is left to exit; one
    // still running then counts as timed out.
    if (!run.timed_out) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        run.timed_out = !child.wait_for(std::max(left, std::chrono::milliseconds(0)));
    }
    if (run.timed_out) {
        // The group is killed and the child reaped before returning, so neither it nor a
        // descendant left in its group keeps running; exit_code stays empty.
        child.kill_group();
        reap_blocking(child.pid());
        return run;
    }
    run.exit_code = child.exit_code();
    return run;
}

}  // namespace hl::platform
