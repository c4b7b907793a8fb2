#pragma once
// Runs a piece of work on a fresh thread with a chosen stack size and waits for it.

#include <cstddef>
#include <functional>

namespace hl {

// Rethrows whatever `body` threw; AppError::io when the thread cannot be started.
void run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace hl
