#pragma once
// Lines of an open file, read through one buffer that grows only to the longest line.

#include <optional>
#include <string>
#include <string_view>

#include "platform/posix_files.h"

namespace hl {

class LineReader {
public:
    explicit LineReader(const platform::FileDescriptor& file, std::size_t chunk = 64 * 1024)
        : file_(file), chunk_(chunk), buffer_(own_) {}
    // Reads through `buffer` (emptied first), which a caller keeps across many files: growing a fresh
    // buffer to a long line costs a page fault per page, every file again.
    LineReader(const platform::FileDescriptor& file, std::string& buffer, std::size_t chunk = 64 * 1024)
        : file_(file), chunk_(chunk), buffer_(buffer) {
        buffer_.clear();
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its "\n" (a "\r" before it is kept); nothing at the end. The view lives
    // until the next call. A last line without a terminator is still a line; an empty file has none.
    std::optional<std::string_view> next();

private:
    const platform::FileDescriptor& file_;
    std::size_t chunk_;
    std::string own_;
    std::string& buffer_;
    std::size_t start_ = 0;
    std::size_t scanned_ = 0;  // bytes after start_ already known to hold no "\n"
    bool at_end_ = false;
};

// The line without one "\r" at its end.
inline std::string_view without_carriage_return(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace hl
