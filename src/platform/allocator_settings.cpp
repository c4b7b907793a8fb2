#include "platform/allocator_settings.h"

#include <malloc.h>

namespace hl::platform {

namespace {
// The largest mmap threshold glibc accepts (half its 64 MiB heap); blocks below it come from the heap.
constexpr int kMmapThreshold = 32 << 20;
// Free memory at the top of a heap that is kept rather than returned: room for one large parse.
constexpr int kTrimThreshold = 128 << 20;
}  // namespace

void apply_allocator_settings() {
    // A setting glibc refuses leaves its default, which is slower but correct: nothing to report.
    static_cast<void>(::mallopt(M_MMAP_THRESHOLD, kMmapThreshold));
    static_cast<void>(::mallopt(M_TRIM_THRESHOLD, kTrimThreshold));
    // One heap for every thread: an operation runs on a thread of its own, which would otherwise fault
    // in fresh pages of an arena of its own (a listing of 10,000 providers, 2 MB of them) beside what
    // the start freed in the main heap; on a virtual machine each new page costs tens of microseconds.
    static_cast<void>(::mallopt(M_ARENA_MAX, 1));
}

}  // namespace hl::platform
