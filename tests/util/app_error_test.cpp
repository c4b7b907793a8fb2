#include <cerrno>

#include <gtest/gtest.h>

#include "util/app_error.h"

namespace hl {
namespace {

TEST(AppError, IoTextEndsWithOsErrorCode) {
    auto error = AppError::io(ENOENT);
    EXPECT_EQ(error.kind(), ErrorKind::Io);
    EXPECT_EQ(app_error_display(error), "No such file or directory (os error 2)");
}

TEST(AppError, MessageIsShownUnchanged) {
    EXPECT_EQ(app_error_display(app_error_message("")), "");
    EXPECT_EQ(app_error_display(app_error_message("backup not found")), "backup not found");
}

}  // namespace
}  // namespace hl
