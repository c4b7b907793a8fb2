// A wait that runs out must say what it awaited and what gives it more time, and a patience that is
// not one of the whole numbers ctest accepts must stop the run rather than quietly be 1.
#include <gmock/gmock.h>

#include "support/patience.h"
#include "support/scoped_env.h"

namespace hl::test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

TEST(Patience, AWaitThatRunsOutNamesWhatItAwaitedItsBoundAndTheSetting) {
    int looks = 0;
    EXPECT_TRUE(eventually("the third look", 10s, [&] { return ++looks == 3; }));
    EXPECT_EQ(looks, 3);

    const testing::AssertionResult late = eventually("the sky to fall", 20ms, [] { return false; });
    EXPECT_FALSE(late);
    EXPECT_THAT(late.message(), testing::AllOf(HasSubstr("waiting for the sky to fall"),
                                               HasSubstr(std::to_string(20 * test_patience()) + " ms"),
                                               HasSubstr("HARBORLITE_TEST_PATIENCE raised")));
}

TEST(PatienceDeathTest, AValueOutsideOneToNinetyNineStopsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process reads the variable anew
    for (const char* value : {"0", "100", "2.5", "three"}) {
        SCOPED_TRACE(value);
        ScopedEnv patience(kPatienceVariable, value);
        EXPECT_DEATH((void)test_patience(), std::string("HARBORLITE_TEST_PATIENCE must be a whole number from 1 to 99, not '") + value + "'");
    }
}

}  // namespace
}  // namespace hl::test
