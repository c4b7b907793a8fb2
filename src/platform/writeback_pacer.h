#pragma once
// Keeps the unwritten part of a large file that is being written small while it is written.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/posix_files.h"

namespace hl::platform {

// While it lives, a thread starts the writeback of the file's dirty pages every few milliseconds and
// waits for it. Without it a copy of hundreds of megabytes sits in the page cache until its final
// flush, and on a journalling file system every other program's fsync meanwhile (a database writer's
// commit) waits for the whole copy to reach the disk. A file that can't be opened is not paced.
class WritebackPacer {
public:
    explicit WritebackPacer(const std::filesystem::path& path);
    ~WritebackPacer();
    WritebackPacer(const WritebackPacer&) = delete;
    WritebackPacer& operator=(const WritebackPacer&) = delete;

private:
    FileDescriptor file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace hl::platform
