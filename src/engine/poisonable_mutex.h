#pragma once
// A mutex that remembers a holder that ended abnormally: once poisoned, it stays poisoned.

#include <atomic>
#include <mutex>

namespace hl {

class PoisonableMutex {
public:
    // Holds the lock. The holder calls poison() when a fault (anything but an AppError) ends the
    // guarded work; an AppError is an ordinary result and leaves the lock sound.
    class Guard {
    public:
        explicit Guard(PoisonableMutex& owner) : owner_(owner), lock_(owner.mutex_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        bool poisoned() const { return owner_.poisoned_.load(); }
        void poison() { owner_.poisoned_.store(true); }

    private:
        PoisonableMutex& owner_;
        std::unique_lock<std::mutex> lock_;
    };

    bool poisoned() const { return poisoned_.load(); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
};

}  // namespace hl
