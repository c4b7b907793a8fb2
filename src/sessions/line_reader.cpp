/*
 * Hands out lines one at a time from a buffer refilled in chunk-sized reads, keeping only the
 * unfinished line between reads.
 */
#include "sessions/line_reader.h"

#include "platform/regular_file.h"

namespace hl {

std::optional<std::string_view> LineReader::next() {
    for (;;) {
        const std::size_t found = buffer_.find('\n', start_ + scanned_);
        if (found != std::string::npos) {
            const std::string_view line(buffer_.data() + start_, found - start_);
            start_ = found + 1;
            scanned_ = 0;
            return line;
        }
        if (at_end_) {
            // At end of file with nothing left, this gives nothing, which is also the result for
            // an empty file.
            if (start_ == buffer_.size()) return std::nullopt;
            const std::string_view line(buffer_.data() + start_, buffer_.size() - start_);
            start_ = buffer_.size();
            return line;
        }
        // Drop what was handed out already, then read on after the partial line.
        buffer_.erase(0, start_);
        start_ = 0;
        // Recording the partial line's length means the next search begins after it. A long line's
        // bytes are then scanned once, not again after each chunk.
        scanned_ = buffer_.size();
        const std::size_t old_size = buffer_.size();
        buffer_.resize(old_size + chunk_);
        const std::size_t got = platform::read_some(file_, buffer_.data() + old_size, chunk_);
        buffer_.resize(old_size + got);
        // Once a read returns nothing, the next pass hands out the remaining tail as the last
        // line.
        if (got == 0) at_end_ = true;
    }
}

}  // namespace hl
