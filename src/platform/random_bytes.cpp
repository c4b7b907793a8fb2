/*
 * Fills a caller's buffer from getrandom(2), repeating the call until every byte is written.
 */
#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

#include "util/app_error.h"

namespace hl::platform {

void fill_random(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        ssize_t count = ::getrandom(bytes, size, 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw AppError::io(errno);
        }
        // A short count moves past what arrived, and the loop asks again for the rest.
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
}

}  // namespace hl::platform
