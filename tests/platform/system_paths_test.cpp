#include <gtest/gtest.h>

#include "platform/system_paths.h"
#include "support/temp_dir.h"

namespace hl {
namespace {

TEST(SystemPaths, FinalPathResolvesLinksAndDots) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "real/sub");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    auto real = platform::final_path(dir.path());
    ASSERT_TRUE(real);
    EXPECT_EQ(platform::final_path(dir / "link/sub/../sub/."), *real / "real/sub");
    EXPECT_EQ(platform::final_path(dir / "missing"), std::nullopt);
}

TEST(SystemPaths, ExecutableDirIsWhereTheTestProgramIs) {
    EXPECT_EQ(platform::executable_dir(), platform::final_path(HARBORLITE_BUILD_DIR));
}

}  // namespace
}  // namespace hl
