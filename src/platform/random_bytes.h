#pragma once
#include <cstddef>

namespace hl::platform {
// Fills the buffer from the system's random source (getrandom(2)); Io error when it is unavailable.
void fill_random(void* buffer, std::size_t size);
}  // namespace hl::platform
