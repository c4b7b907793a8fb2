/*
 * Reads the wall clock, or a fixed time that tests set, and formats it as UTC RFC 3339 text or as
 * local broken-down time. A FixedWallClock replaces the reading with a shared tick count until it
 * is destroyed. Every formatter goes through wall_clock_now, so they all see the fixed time.
 */
#include "platform/clock.h"

#include <algorithm>
#include <atomic>

#include <fmt/core.h>

namespace hl {
namespace platform {
namespace {

// Nanoseconds since the epoch while a FixedWallClock lives; atomics, as operations read the clock
// on many threads.
std::atomic<bool> clock_fixed{false};
std::atomic<WallClock::rep> fixed_ticks{0};

}  // namespace

WallClock::time_point wall_clock_now() {
    if (clock_fixed.load()) return WallClock::time_point(WallClock::duration(fixed_ticks.load()));
    return WallClock::now();
}

FixedWallClock::FixedWallClock(WallClock::time_point at) {
    // The ticks are stored before the flag, so a thread that sees the flag set also reads the new
    // time and not an old one.
    fixed_ticks.store(at.time_since_epoch().count());
    clock_fixed.store(true);
}

FixedWallClock::~FixedWallClock() { clock_fixed.store(false); }

void FixedWallClock::advance(WallClock::duration by) { fixed_ticks.fetch_add(by.count()); }

}  // namespace platform

std::string now_rfc3339() { return now_rfc3339_with_digits(6); }

std::string now_rfc3339_with_digits(int digits) {
    using namespace std::chrono;
    const auto now = time_point_cast<nanoseconds>(platform::wall_clock_now());
    const auto seconds = floor<std::chrono::seconds>(now);
    const std::time_t time = system_clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1,
                                   utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    digits = std::clamp(digits, 0, 9);
    // The fraction is cut, not rounded: 123456789 ns with 3 digits gives .123. Digits above 9
    // become 9, and 0 or fewer give no fraction at all.
    if (digits > 0) text += "." + fmt::format("{:09}", (now - seconds).count()).substr(0, static_cast<std::size_t>(digits));
    return text + "Z";
}

LocalTime local_time_now() {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(platform::wall_clock_now().time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    LocalTime local{};
    localtime_r(&seconds, &local.fields);
    // For example, 5000123 µs splits into 5 s for localtime_r and 123 µs kept beside it.
    local.micros = micros % 1'000'000;
    return local;
}

}  // namespace hl
