#pragma once
// The lock that keeps two provider syncs (from two running instances of the program) apart.

#include <filesystem>

#include "platform/posix_files.h"

namespace hl {

inline constexpr std::string_view kProviderSyncLockFile = "provider-sync.lock";

// The open, exclusively locked lock file; the lock ends when it is dropped. The file stays.
struct ProviderSyncLock {
    platform::FileDescriptor file;
};

// Creates the file when missing, locks it without waiting and writes the process id and "\n" into it.
// "another provider sync is already running: {path}" while another holder has it; Io errors.
ProviderSyncLock acquire_provider_sync_lock(const std::filesystem::path& path);

}  // namespace hl
