#pragma once
// Codex's writer lock of each thread (<codex home>/thread-writer-locks/<id>.lock, an exclusive flock),
// held by the sync while it rewrites that thread's row and rollout: a Codex that opens the thread
// meanwhile refuses it ("already has an active writer") instead of racing the rewrite.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_lock.h"

namespace hl {

class ThreadWriterLocks {
public:
    explicit ThreadWriterLocks(const std::filesystem::path& codex_home);
    // Lets every lock go; the lock files (and the folder) this created are removed first.
    ~ThreadWriterLocks();
    ThreadWriterLocks(const ThreadWriterLocks&) = delete;
    ThreadWriterLocks& operator=(const ThreadWriterLocks&) = delete;

    // Takes the thread's lock without waiting; false while Codex holds it. An existing lock file is
    // opened as it is, a missing one created. Io errors.
    [[nodiscard]] bool take(const std::string& id);

    // Whether Codex names a lock file after this id: only an id that is one file name.
    static bool has_lock_file(const std::string& id);

private:
    struct Held {
        std::filesystem::path path;
        platform::HeldFileLock lock;
    };
    std::filesystem::path directory_;
    bool created_directory_ = false;
    std::vector<Held> held_;
};

}  // namespace hl
