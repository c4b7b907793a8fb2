#pragma once
// Processes a test starts carry HARBORLITE_TEST_SCOPE with a value of the test's own, inherited down
// their trees. ScopedProcessInspector shows the operations only those, so tests running side by side
// (or a real Codex elsewhere on the machine) never look foreign to each other, and end_scoped_processes
// makes sure none outlives its test.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_table.h"
#include "platform/scoped_process_inspector.h"

namespace hl::test {

inline constexpr const char* kTestScopeVariable = "HARBORLITE_TEST_SCOPE";

class ScopedProcessInspector final : public platform::ScopedProcessInspector {
public:
    explicit ScopedProcessInspector(std::string scope)
        : platform::ScopedProcessInspector(kTestScopeVariable, std::move(scope)) {}
};

// Kills every live process of the scope and waits (at most 10 s) until /proc shows none but zombies
// that belong to the caller.
inline void end_scoped_processes(const ScopedProcessInspector& inspector) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        bool live = false;
        for (const auto& info : inspector.list()) {
            auto now = platform::read_process(info.pid);
            if (!now) continue;
            live = true;
            (void)platform::kill_if_unchanged(info);
        }
        if (!live) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace hl::test
