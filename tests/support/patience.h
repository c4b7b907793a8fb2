#pragma once
// How long a test waits: a quiet machine's figure times HARBORLITE_TEST_PATIENCE, a whole number from 1
// to 99 (1 unless set) that ctest puts in every test's environment and a slower machine raises. Every
// wait polls for what it looks for, so the figure is only a ceiling; one that runs out says what it
// awaited and names the setting.
//
//   EXPECT_TRUE(eventually("the terminal to end", 5s, [&] { return gone(); }));
//   EXPECT_TRUE(within("xterm to end", 10s, [&](auto bound) { return xterm->wait_for(bound); }));
//   (void)process->wait_for(patient(5s));   // a clean-up that needs no message

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

namespace hl::test {

inline constexpr const char* kPatienceVariable = "HARBORLITE_TEST_PATIENCE";

// A value that is set but not 1–99 stops the run: quietly taking 1 would fail a slow machine's tests
// with a hint to raise what it believes it raised.
inline int test_patience() {
    static const int patience = [] {
        const char* set = std::getenv(kPatienceVariable);
        if (set == nullptr || *set == '\0') return 1;
        char* end = nullptr;
        const long value = std::strtol(set, &end, 10);
        if (*end != '\0' || value < 1 || value > 99) {
            std::fprintf(stderr, "%s must be a whole number from 1 to 99, not '%s'\n", kPatienceVariable, set);
            std::abort();
        }
        return static_cast<int>(value);
    }();
    return patience;
}

template <class Rep, class Period>
std::chrono::duration<Rep, Period> patient(std::chrono::duration<Rep, Period> quiet) {
    return quiet * test_patience();
}

// What a wait that ran out says.
inline std::string gave_up_waiting(std::string_view awaited, std::chrono::milliseconds waited) {
    return "gave up after " + std::to_string(waited.count()) + " ms waiting for " + std::string(awaited) +
           "; a slower machine gets more time with " + kPatienceVariable + " raised (now " +
           std::to_string(test_patience()) + ")";
}

// `wait(bound)` waits at most `bound` and says whether what it waited for came.
template <class Wait>
testing::AssertionResult within(std::string_view awaited, std::chrono::milliseconds quiet, Wait&& wait) {
    const std::chrono::milliseconds bound = patient(quiet);
    if (wait(bound)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << gave_up_waiting(awaited, bound);
}

// A process (anything with wait_for(milliseconds)) ending.
template <class Process>
testing::AssertionResult ends_within(Process& process, std::string_view awaited, std::chrono::milliseconds quiet) {
    return within(awaited, quiet, [&](std::chrono::milliseconds bound) { return process.wait_for(bound); });
}

// Polls `condition` until it holds.
template <class Condition>
testing::AssertionResult eventually(std::string_view awaited, std::chrono::milliseconds quiet, Condition&& condition,
                                    std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
    return within(awaited, quiet, [&](std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(poll);
        }
        return true;
    });
}

}  // namespace hl::test
