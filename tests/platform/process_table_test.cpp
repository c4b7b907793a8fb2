#include "platform/process_table.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace hl::platform {
namespace {

// The state letter of /proc/PID/stat, or ' ' once the process is gone.
char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? ' ' : text[close + 2];
}

bool listed(pid_t pid) {
    const std::vector<ProcessInfo> table = proc_process_inspector()->list();
    return std::any_of(table.begin(), table.end(), [pid](const ProcessInfo& info) { return info.pid == pid; });
}

// A child that has ended and is not reaped yet runs nothing: listing it would keep a stopped Codex
// "running" (and unknown to us, its environment unreadable) until some parent reaps it.
TEST(ProcessTable, AnEndedProcessWaitingToBeReapedIsNotListed) {
    ASSERT_TRUE(read_process(::getpid()).has_value());
    ASSERT_TRUE(listed(::getpid()));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    // Waits for the exit itself, not for a time: the kernel marks it within microseconds.
    for (int i = 0; i < 100000 && process_state(child) != 'Z'; ++i) std::this_thread::yield();
    ASSERT_EQ(process_state(child), 'Z');

    EXPECT_FALSE(read_process(child).has_value());
    EXPECT_FALSE(listed(child));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

}  // namespace
}  // namespace hl::platform
