#pragma once
// The C allocator's settings for the whole process, set once at start-up.

namespace hl::platform {

// Keeps large blocks that are freed and soon asked for again (a parsed config.toml's index, a read
// file) in the heap, where glibc's defaults hand each back to the system and every later call faults
// its pages in afresh, and lets every thread reuse them. Call before the first thread starts.
void apply_allocator_settings();

}  // namespace hl::platform
