/*
 * Checks the path-resolution helpers against the real file system. final_path resolves links and
 * dot segments of an existing path and gives nullopt for a missing one. weakly_final_path must
 * agree with std::filesystem::weakly_canonical over a mix of existing and missing paths, and
 * executable_dir must be the resolved build folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/system_paths.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace hl {
namespace {

TEST(SystemPaths, FinalPathResolvesLinksAndDots) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "real/sub");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    // The temporary folder itself is resolved first, since the expected value must carry any link
    // above it too.
    auto real = platform::final_path(dir.path());
    ASSERT_TRUE(real);
    // link/sub/../sub/. folds to link/sub, and the link resolves to real, giving real/sub.
    EXPECT_EQ(platform::final_path(dir / "link/sub/../sub/."), *real / "real/sub");
    EXPECT_EQ(platform::final_path(dir / "missing"), std::nullopt);
}

// As the standard library's weakly_canonical: the existing part resolved, the rest appended, dots gone.
TEST(SystemPaths, WeaklyFinalPathResolvesWhatExists) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "real/sub");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    std::ofstream(dir / "file") << "x";
    // The cases cover a missing tail, dots after a missing part, a missing part followed by .., a
    // trailing .., a path below a regular file, and a trailing slash.
    for (const char* relative : {"link/sub", "link/missing/more", "link/sub/../missing/./x", "missing/../real",
                                 "link/sub/..", "file/below", "real/sub/"}) {
        const std::filesystem::path path = dir / relative;
        EXPECT_EQ(platform::weakly_final_path(path), std::filesystem::weakly_canonical(path)) << relative;
    }
}

TEST(SystemPaths, ExecutableDirIsWhereTheTestProgramIs) {
    EXPECT_EQ(platform::executable_dir(), platform::final_path(test::build_dir()));
}

}  // namespace
}  // namespace hl
