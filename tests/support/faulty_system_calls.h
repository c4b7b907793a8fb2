#pragma once
// Faults at the platform's file-system calls: the process is killed, or the call fails with an errno,
// at its n-th occurrence (and, in the persistent mode, at every later one too, as on a full disk or a
// descriptor table that stays full). A kill runs in a forked child so that it ends only the child.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/posix_files.h"
#include "util/app_error.h"

namespace hl::test {

struct Injection {
    std::string call;  // "" counts only
    int occurrence = 0;
    int error = 0;  // 0: the process is killed at that call
    bool persistent = false;  // with an error: every later occurrence fails too, the rollback's included
};

namespace fault_detail {

inline Injection injection;
inline std::map<std::string, int> seen;
inline std::function<void()> when_struck;
// Runs before every call, with its name and occurrence: a look at the files as a kill there leaves them.
inline std::function<void(const std::string&, int)> before_each_call;

// Runs before every call that names paths, with them: another program's write to a file the call is
// about to change.
inline std::function<void(const std::string&, int, const std::vector<std::string>&)> before_each_call_on;

template <typename... Arguments>
std::vector<std::string> paths_of(const Arguments&... arguments) {
    std::vector<std::string> paths;
    (
        [&] {
            if constexpr (std::is_same_v<Arguments, const char*>) paths.emplace_back(arguments);
        }(),
        ...);
    return paths;
}

template <typename Paths>
inline bool strike(const char* call, const Paths& paths) {
    const int n = ++seen[call];
    if (before_each_call) before_each_call(call, n);
    if (before_each_call_on) {
        const std::vector<std::string> named = paths();
        if (!named.empty()) before_each_call_on(call, n, named);
    }
    if (injection.call != call) return false;
    if (injection.persistent && injection.error != 0 ? n < injection.occurrence : n != injection.occurrence) return false;
    if (injection.error == 0) ::kill(::getpid(), SIGKILL);
    if (when_struck) std::exchange(when_struck, nullptr)();
    errno = injection.error;
    return true;
}

inline const platform::FileSystemCalls& real() { return platform::real_file_system_calls(); }

// What a failed call gives: -1, or no directory.
template <typename Result>
Result failure() {
    if constexpr (std::is_pointer_v<Result>) return nullptr;
    else return -1;
}

#define HL_FAULTY_CALL(name, result, parameters, arguments) \
    inline result name parameters {                                                             \
        return strike(#name, [&] { return paths_of arguments; }) ? failure<result>() : real().name arguments; \
    }
HL_FILE_SYSTEM_CALLS(HL_FAULTY_CALL)
#undef HL_FAULTY_CALL

#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wmissing-field-initializers"
inline const platform::FileSystemCalls kFaultyCalls = {
#define HL_FAULTY_ENTRY(name, result, parameters, arguments) .name = name,
    HL_FILE_SYSTEM_CALLS(HL_FAULTY_ENTRY)
#undef HL_FAULTY_ENTRY
};
#pragma GCC diagnostic pop

}  // namespace fault_detail

// The faulty table while in scope; the counts of every call made so far in faulty_call_counts().
class FaultySystemCalls {
public:
    explicit FaultySystemCalls(Injection what) {
        fault_detail::injection = std::move(what);
        fault_detail::seen.clear();
        platform::file_system_calls() = fault_detail::kFaultyCalls;
    }
    ~FaultySystemCalls() {
        platform::file_system_calls() = fault_detail::real();
        // Hooks that never ran would outlive what they refer to.
        fault_detail::when_struck = nullptr;
        fault_detail::before_each_call = nullptr;
        fault_detail::before_each_call_on = nullptr;
    }
    FaultySystemCalls(const FaultySystemCalls&) = delete;
    FaultySystemCalls& operator=(const FaultySystemCalls&) = delete;
};

inline const std::map<std::string, int>& faulty_call_counts() { return fault_detail::seen; }

// Runs `then` once, in the faulty process, when a failing injection first strikes and before the
// failing call returns: another program's write at exactly that point. It makes no call of the table.
inline void when_the_fault_strikes(std::function<void()> then) { fault_detail::when_struck = std::move(then); }

// The errno each call fails with when it fails rather than kills.
inline int fault_error_for(const std::string& call) {
    if (call == "write") return ENOSPC;
    if (call == "fsync") return EIO;
    return EACCES;
}

// What the operation answered in the faulty child: killed, or succeeded, or failed with `error`.
struct FaultyAnswer {
    bool killed = false;
    bool failed = false;
    std::string error;  // the failure's text
};

// Runs `body` under the injection and gives its answer: in a child process when the injection kills,
// here when it only fails calls. A fork is costly in the sanitizer tree, and a failure must leave this
// process as sound as a success does, which running here also shows.
inline FaultyAnswer run_faulty_child_answer(const Injection& fault, const std::function<void()>& body) {
    if (fault.error != 0) {
        FaultyAnswer answer;
        FaultySystemCalls calls(fault);
        try {
            body();
        } catch (const AppError& failure) {
            answer.failed = true;
            answer.error = failure.text();
        }
        return answer;
    }
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return {};
    }
    if (child == 0) {
        ::close(channel[0]);
        int status = 0;
        std::string text;
        {
            FaultySystemCalls calls(fault);
            try {
                body();
            } catch (const AppError& failure) {
                status = 1;
                text = failure.text();
            }
        }
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t wrote = ::write(channel[1], text.data() + at, text.size() - at);
            if (wrote <= 0) break;
            at += static_cast<std::size_t>(wrote);
        }
        ::_exit(status);
    }
    ::close(channel[1]);
    FaultyAnswer answer;
    char block[4096];
    for (ssize_t got; (got = ::read(channel[0], block, sizeof block)) > 0;) answer.error.append(block, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    answer.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    answer.failed = WIFEXITED(status) && WEXITSTATUS(status) == 1;
    if (!answer.killed && !(WIFEXITED(status) && WEXITSTATUS(status) <= 1)) ADD_FAILURE() << "the child ended abnormally: " << status;
    return answer;
}

// Runs `body` under the injection; true when it was killed.
inline bool run_faulty_child(const Injection& fault, const std::function<void()>& body) {
    return run_faulty_child_answer(fault, body).killed;
}

// How often `body` makes each call when nothing fails.
inline std::map<std::string, int> count_faultable_calls(const std::function<void()>& body) {
    FaultySystemCalls counting({});
    body();
    return faulty_call_counts();
}

// How a table's faults strike: a kill, one failing call, or a call that fails from then on.
enum class FaultMode { Killed, FailedOnce, FailedFromThen };

inline const char* fault_mode_name(FaultMode mode) {
    switch (mode) {
        case FaultMode::Killed: return "killed";
        case FaultMode::FailedOnce: return "failed";
        case FaultMode::FailedFromThen: return "failing";
    }
    return "";
}

struct NamedInjection {
    Injection injection;
    std::string label;
};

// How a fault is named in a table's messages: the call, its occurrence and the mode.
inline std::string fault_label(const std::string& call, int occurrence, FaultMode mode) {
    return call + " #" + std::to_string(occurrence) + " " + fault_mode_name(mode);
}

// Every call of `counts`, at every occurrence, in one mode.
inline std::vector<NamedInjection> faults_of(const std::map<std::string, int>& counts, FaultMode mode) {
    std::vector<NamedInjection> faults;
    for (const auto& [call, count] : counts) {
        for (int n = 1; n <= count; ++n) {
            const int error = mode == FaultMode::Killed ? 0 : fault_error_for(call);
            faults.push_back({{call, n, error, mode == FaultMode::FailedFromThen},
                              fault_label(call, n, mode)});
        }
    }
    return faults;
}

// Every call of `counts`, at every occurrence, once killed and once failing.
inline void for_each_fault(const std::map<std::string, int>& counts,
                           const std::function<void(const Injection&, const std::string&)>& visit) {
    for (const auto& [call, count] : counts) {
        for (int n = 1; n <= count; ++n) {
            for (const bool kill : {true, false}) {
                visit({call, n, kill ? 0 : fault_error_for(call)},
                      call + " #" + std::to_string(n) + (kill ? " killed" : " failed"));
            }
        }
    }
}

}  // namespace hl::test
