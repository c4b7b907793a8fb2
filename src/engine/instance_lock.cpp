/*
 * Takes the exclusive lock on harborlite.lock in the data directory, opening or creating the file
 * first. acquire retries every 10 ms until its deadline and then throws, while try_acquire tries
 * once. The lock lasts as long as the returned object holds the file descriptor.
 */
#include "engine/instance_lock.h"

#include <thread>

#include "platform/file_lock.h"
#include "util/app_error.h"

namespace hl {
namespace {

constexpr std::chrono::milliseconds kPoll{10};

platform::FileDescriptor open_lock_file(const std::filesystem::path& data_dir) {
    return platform::open_or_create_read_write(data_dir / "harborlite.lock");
}

}  // namespace

InstanceLock InstanceLock::acquire(const std::filesystem::path& data_dir, std::chrono::milliseconds wait) {
    platform::FileDescriptor file = open_lock_file(data_dir);
    // A wait of zero still makes one attempt before the deadline check throws.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!platform::try_lock_exclusive(file)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw AppError::message(
                "another Harborlite instance is busy changing the configuration; try again when it has finished");
        }
        std::this_thread::sleep_for(kPoll);
    }
    return InstanceLock(std::move(file));
}

std::optional<InstanceLock> InstanceLock::try_acquire(const std::filesystem::path& data_dir) {
    platform::FileDescriptor file = open_lock_file(data_dir);
    if (!platform::try_lock_exclusive(file)) return std::nullopt;
    return InstanceLock(std::move(file));
}

}  // namespace hl
