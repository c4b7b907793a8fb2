/*
 * Takes the provider-sync lock by opening or creating the lock file and locking it without
 * waiting; it fails, naming the path, while another holder has the lock.
 */
#include "sessions/provider_sync_lock.h"

#include <unistd.h>

#include <fmt/core.h>

#include "platform/file_lock.h"
#include "util/app_error.h"
#include "util/path_text.h"

namespace hl {

ProviderSyncLock acquire_provider_sync_lock(const std::filesystem::path& path) {
    platform::FileDescriptor file = platform::open_or_create_read_write(path);
    if (!platform::try_lock_exclusive(file)) {
        throw AppError::message(fmt::format("another provider sync is already running: {}", path_text(path)));
    }
    // This is written only after the lock succeeds, so a process that failed to lock never
    // overwrites the holder's id.
    platform::replace_content(file, fmt::format("{}\n", ::getpid()));
    return ProviderSyncLock{std::move(file)};
}

}  // namespace hl
