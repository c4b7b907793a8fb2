#pragma once
// Mutating operations of every Harborlite process on one data directory run one at a time: the window,
// a second window and harborlite-invoke hold this lock (beside the in-process operation lock) around
// each change, so they never interleave a switch.

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/posix_files.h"

namespace hl {

class InstanceLock {
public:
    // Waits up to `wait` for the exclusive lock on "harborlite.lock" in the data directory; past it,
    // "another Harborlite instance is busy changing the configuration; try again when it has finished".
    static InstanceLock acquire(const std::filesystem::path& data_dir, std::chrono::milliseconds wait);
    // The lock when it is free right now, else nothing.
    static std::optional<InstanceLock> try_acquire(const std::filesystem::path& data_dir);

private:
    explicit InstanceLock(platform::FileDescriptor file) : file_(std::move(file)) {}
    platform::FileDescriptor file_;  // the lock ends when it is closed
};

}  // namespace hl
