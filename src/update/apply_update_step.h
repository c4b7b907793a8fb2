#pragma once
// The apply step: a mode of the program itself, started detached by download_and_apply_update, that
// replaces the executable once the program has ended and starts the new one.
//
//   harborlite --apply-update --process-id PID --source PACKAGE --target-exe EXE --status STATUS
//              --version VERSION

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hl {

inline constexpr std::string_view kApplyUpdateFlag = "--apply-update";

struct ApplyUpdateOptions {
    int process_id = 0;                // the program whose end is awaited
    std::filesystem::path source;      // the checked package
    std::filesystem::path target_exe;  // the executable to replace
    std::filesystem::path status;      // install-status.json
    std::string version;
    std::chrono::milliseconds wait_limit{90'000};
};

// The command line of the apply step for these options (after the program itself).
std::vector<std::string> apply_update_arguments(const ApplyUpdateOptions& options);

// Waits for the program to end, unpacks the package beside it, keeps the executable as
// "<exe>.previous", renames the new one over it and starts it, cleans up and records the outcome in
// the status file. When replacing or starting fails, the previous executable is put back and started.
// Returns 0 after a replacement, 1 after a failure.
int apply_update(const ApplyUpdateOptions& options);

// For the program's entry: nothing unless the first argument is kApplyUpdateFlag; otherwise the
// apply step's exit status (2 for a command line it can't read).
std::optional<int> run_apply_update_mode(int argc, const char* const* argv);

}  // namespace hl
