// The wall clock that records are stamped with: its texts, and a clock a test fixes.
#include "platform/clock.h"

#include <chrono>
#include <utility>

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace hl::test {
namespace {

using namespace std::chrono_literals;
using platform::FixedWallClock;
using platform::WallClock;

// 2026-12-12T20:30:41.123456789Z
const WallClock::time_point kInstant{std::chrono::duration_cast<WallClock::duration>(1'797'107'441'123'456'789ns)};

TEST(WallClock, StampsAreUtcWhateverTheZoneAndLocalNamesFollowIt) {
    // A zone far from UTC, off by a quarter hour, shows whether local time leaks in.
    ScopedTimeZone zone("Asia/Kathmandu");
    FixedWallClock clock(kInstant);
    EXPECT_EQ(now_rfc3339(), "2026-12-12T20:30:41.123456Z");
    const std::pair<int, const char*> cases[] = {
        {0, "2026-12-12T20:30:41Z"}, {7, "2026-12-12T20:30:41.1234567Z"}, {9, "2026-12-12T20:30:41.123456789Z"},
        {-1, "2026-12-12T20:30:41Z"}, {12, "2026-12-12T20:30:41.123456789Z"}};
    for (const auto& [digits, text] : cases) EXPECT_EQ(now_rfc3339_with_digits(digits), text) << digits;

    const LocalTime local = local_time_now();
    EXPECT_EQ(local.fields.tm_mday, 13);
    EXPECT_EQ(local.fields.tm_hour, 2);
    EXPECT_EQ(local.fields.tm_min, 15);
    EXPECT_EQ(local.fields.tm_sec, 41);
    EXPECT_EQ(local.micros, 123456);

    clock.advance(59s + 877ms);
    EXPECT_EQ(now_rfc3339(), "2026-12-12T20:31:41.000456Z");
}

TEST(WallClock, WithoutAFixedClockItIsTheSystems) {
    { FixedWallClock clock(kInstant); }
    const auto before = WallClock::now();
    const auto read = platform::wall_clock_now();
    const auto after = WallClock::now();
    EXPECT_LE(before, read);
    EXPECT_LE(read, after);
}

}  // namespace
}  // namespace hl::test
