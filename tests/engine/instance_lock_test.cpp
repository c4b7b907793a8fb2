#include <chrono>

#include <gtest/gtest.h>

#include "engine/instance_lock.h"
#include "support/app_error_assertions.h"
#include "support/temp_dir.h"

namespace hl {
namespace {

// Each acquire opens the lock file anew, so a second holder in the same process stands for another
// instance: flock locks belong to the open file, not to the process.
TEST(InstanceLock, ASecondHolderWaitsThenSaysAnotherInstanceIsBusy) {
    test::TempDir dir;
    std::optional<InstanceLock> first = InstanceLock::try_acquire(dir.path());
    ASSERT_TRUE(first);
    EXPECT_FALSE(InstanceLock::try_acquire(dir.path()));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_APP_ERROR(InstanceLock::acquire(dir.path(), std::chrono::milliseconds(200)),
                     "another Harborlite instance is busy changing the configuration; try again when it has finished");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    first.reset();
    EXPECT_NO_THROW(InstanceLock::acquire(dir.path(), std::chrono::milliseconds(200)));
}

}  // namespace
}  // namespace hl
