/*
 * Holds Codex's per-thread writer locks for as long as this object lives. take tries each lock
 * without waiting and keeps it with its path. The destructor deletes the lock files it created
 * while still holding them, then removes the folder if this object made it and it is empty.
 */
#include "sessions/thread_writer_locks.h"

#include "platform/files.h"
#include "platform/private_directory.h"

namespace hl {
namespace fs = std::filesystem;

ThreadWriterLocks::ThreadWriterLocks(const fs::path& codex_home) : directory_(codex_home / "thread-writer-locks") {}

ThreadWriterLocks::~ThreadWriterLocks() {
    // Removed while still locked, so no Codex takes a file that is about to go.
    for (Held& held : held_)
        if (held.lock.created) (void)platform::remove_file(held.path);
    held_.clear();
    if (created_directory_) (void)platform::remove_empty_directory(directory_);
}

bool ThreadWriterLocks::has_lock_file(const std::string& id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
           id.find('\0') == std::string::npos;
}

bool ThreadWriterLocks::take(const std::string& id) {
    // Codex has no lock file for such an id, so nothing can contend for it, and the thread counts
    // as taken.
    if (!has_lock_file(id)) return true;
    if (!created_directory_ && !is_directory_at(directory_)) {
        make_directories(directory_);
        created_directory_ = true;
    }
    fs::path path = directory_ / (id + ".lock");
    std::optional<platform::HeldFileLock> lock = platform::try_lock_file_exclusive(path);
    if (!lock) return false;
    held_.push_back({std::move(path), std::move(*lock)});
    return true;
}

}  // namespace hl
