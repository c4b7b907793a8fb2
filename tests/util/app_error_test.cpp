/*
 * Checks the text AppError builds: an I/O error from an errno value gets the system message plus
 * its code, while a plain message passes through unchanged, even when empty.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "util/app_error.h"

namespace hl {
namespace {

TEST(AppError, IoTextEndsWithOsErrorCode) {
    auto error = AppError::io(ENOENT);
    EXPECT_EQ(error.kind(), ErrorKind::Io);
    EXPECT_EQ(error.text(), "No such file or directory (os error 2)");
}

TEST(AppError, MessageIsShownUnchanged) {
    EXPECT_EQ(AppError::message("").text(), "");
    EXPECT_EQ(AppError::message("backup not found").text(), "backup not found");
}

}  // namespace
}  // namespace hl
