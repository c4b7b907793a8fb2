// Whether a file can be made in a folder, asked of the file system itself.

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/files.h"
#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"

namespace hl {
namespace {

namespace fs = std::filesystem;

TEST(FolderWriteProblem, NamesTheFolderAndTheSystemsReason) {
    test::TempDir dir;
    EXPECT_EQ(folder_write_problem(dir.path()), std::nullopt);
    EXPECT_TRUE(fs::is_empty(dir.path()));  // the probe is gone again

    // Where the mode bits can't tell (root, a read-only mount), the failed creation does.
    for (const int error : {EROFS, EACCES, ENOSPC}) {
        test::FaultySystemCalls failing({"open", 1, error});
        EXPECT_EQ(folder_write_problem(dir.path()), dir.path().string() + " can't be written: " + os_error_text(error));
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_EQ(folder_write_problem(dir / "missing"),
              (dir / "missing").string() + " can't be written: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace hl
