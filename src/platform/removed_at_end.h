#pragma once
// Working directories that must not outlive the step that made them, whatever way it ends.

#include <filesystem>
#include <utility>
#include <vector>

#include "platform/file_tree.h"

namespace hl::platform {

// Removes the directories it was given, with their contents, when it goes out of scope; failures are
// ignored (a leftover directory is harmless, an exception from a destructor is not).
class RemovedAtEnd {
public:
    RemovedAtEnd() = default;
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;
    ~RemovedAtEnd() {
        for (const std::filesystem::path& path : paths_) (void)remove_tree(path);
    }
    // Returns a copy: a reference into the list would not survive the next add.
    std::filesystem::path add(std::filesystem::path path) {
        paths_.push_back(path);
        return path;
    }

    // Keeps every directory given so far: the step succeeded and they are its result.
    void release() { paths_.clear(); }

private:
    std::vector<std::filesystem::path> paths_;
};

}  // namespace hl::platform
