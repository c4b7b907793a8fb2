#pragma once
// Measuring one step in a child process, so its peak memory is its own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

// Runs `body` in a child process and gives its wall time and peak resident memory (KiB). The child
// starts its peak afresh, so the parent's pages it shares at the fork don't count. A child that fails
// (an exception, a nonzero exit) ends the benchmark: its time would be no figure.
inline std::pair<double, long> in_child(const std::function<void()>& body) {
    std::fflush(nullptr);  // or the child would print the parent's pending output again
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        std::ofstream("/proc/self/clear_refs") << "5\n";
        body();
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a measured child process failed (status %d)\n", status);
        std::exit(1);
    }
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), usage.ru_maxrss};
}

// This process's resident memory now (KiB).
inline long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}
