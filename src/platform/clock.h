#pragma once
// The wall clock the program stamps its records with (times in the database, manifests, markers,
// names that sort by time). Tests fix it, so a record's time is known.

#include <chrono>
#include <ctime>
#include <string>

namespace hl {
namespace platform {

using WallClock = std::chrono::system_clock;

// The system's wall clock, or the time a FixedWallClock holds.
WallClock::time_point wall_clock_now();

// While it lives, the wall clock reads `at` (plus what `advance` added). One at a time. It stands still:
// what waits for the clock to move on (the name of a second backup) needs an advance in between.
class FixedWallClock {
public:
    explicit FixedWallClock(WallClock::time_point at);
    ~FixedWallClock();
    FixedWallClock(const FixedWallClock&) = delete;
    FixedWallClock& operator=(const FixedWallClock&) = delete;

    void advance(WallClock::duration by);
};

}  // namespace platform

// The wall clock's UTC time, e.g. 2026-12-12T20:30:41.123456Z.
std::string now_rfc3339();
// The same with `digits` (0 to 9) fractional digits.
std::string now_rfc3339_with_digits(int digits);

// The wall clock's time in the machine's time zone, to the microsecond, for names that sort by time.
struct LocalTime {
    std::tm fields;
    long long micros;  // 0 to 999999
};
LocalTime local_time_now();

}  // namespace hl
