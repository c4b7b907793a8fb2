#include "platform/writeback_pacer.h"

#include <fcntl.h>

#include <chrono>

namespace hl::platform {
namespace {

// Short enough that what one round flushes takes a fraction of the time other programs may wait.
constexpr auto kInterval = std::chrono::milliseconds(10);

}  // namespace

WritebackPacer::WritebackPacer(const std::filesystem::path& path)
    : file_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)) {
    if (file_.get() < 0) return;
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, kInterval, [this] { return stopping_; })) {
            lock.unlock();
            // Errors only mean the pages are flushed later, by the writer's own final sync.
            (void)::sync_file_range(file_.get(), 0, 0,
                                    SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            lock.lock();
        }
    });
}

WritebackPacer::~WritebackPacer() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

}  // namespace hl::platform
