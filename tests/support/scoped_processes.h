#pragma once
// Processes a test starts carry HARBORLITE_TEST_SCOPE with a value of the test's own, inherited down
// their trees. ScopedProcessInspector shows the operations only those, so tests running side by side
// (or a real Codex elsewhere on the machine) never look foreign to each other, and end_scoped_processes
// makes sure none outlives its test.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "platform/process_table.h"
#include "platform/scoped_process_inspector.h"
#include "support/patience.h"

namespace hl::test {

inline constexpr const char* kTestScopeVariable = "HARBORLITE_TEST_SCOPE";

class ScopedProcessInspector final : public platform::ScopedProcessInspector {
public:
    explicit ScopedProcessInspector(std::string scope)
        : platform::ScopedProcessInspector(kTestScopeVariable, std::move(scope)) {}
};

// Kills every live process of the scope and waits until /proc has shown none for a while. A process
// caught in the middle of an exec shows no environment yet, so it is taken as the scope's by its
// parent; one whose parent is gone by then shows its environment at a later look, which is why one
// empty look is not taken as the end. One that outlives the wait fails the test.
inline void end_scoped_processes(const ScopedProcessInspector& inspector) {
    constexpr int kQuietLooks = 4;
    int quiet = 0;
    const auto looks_quiet = [&] {
        const auto table = platform::proc_process_inspector()->list();
        std::map<pid_t, platform::ProcessInfo> ours;
        for (const auto& info : inspector.list()) {
            ours.emplace(info.pid, info);
            for (const auto& descendant : platform::descendants_of(table, info.pid)) ours.emplace(descendant.pid, descendant);
        }
        bool live = false;
        for (const auto& [pid, info] : ours) {
            if (!platform::read_process(pid)) continue;
            live = true;
            (void)platform::kill_if_unchanged(info);
        }
        quiet = live ? 0 : quiet + 1;
        return quiet >= kQuietLooks;
    };
    EXPECT_TRUE(eventually("the test's processes to end", std::chrono::seconds(10), looks_quiet, std::chrono::milliseconds(20)));
}

}  // namespace hl::test
