#include <filesystem>
#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

#include "lib/startup.h"

namespace hl {
namespace {

// Whatever a start-up step throws ends the process with status 101 and the start-up text, never with
// an abort.
TEST(StartupStepDeathTest, AnyExceptionEndsWithStatus101AndTheStartUpText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startup_step_or_exit([]() -> int { throw AppError::message("no data directory"); }),
                ::testing::ExitedWithCode(101), "^unable to initialize Harborlite: no data directory\n$");
    EXPECT_EXIT(startup_step_or_exit([]() -> int { throw std::filesystem::filesystem_error("cannot", std::error_code()); }),
                ::testing::ExitedWithCode(101), "^unable to initialize Harborlite: .*cannot");
    EXPECT_EXIT(startup_step_or_exit([]() -> int { throw std::bad_alloc(); }), ::testing::ExitedWithCode(101),
                "^unable to initialize Harborlite: std::bad_alloc\n$");
    EXPECT_EXIT(startup_step_or_exit([]() -> int { throw 5; }), ::testing::ExitedWithCode(101),
                "^unable to initialize Harborlite: unknown error\n$");
    EXPECT_EQ(startup_step_or_exit([] { return 7; }), 7);
}

}  // namespace
}  // namespace hl
