// The error assertion must fail in each of its three ways, with a message that tells them apart.

#include <gtest/gtest-spi.h>

#include <stdexcept>

#include "support/app_error_assertions.h"

namespace hl::test {
namespace {

// Checks the AppError assertion macros with gtest's spi helpers. The passing cases must raise no
// failure. Each failing case must add exactly one nonfatal failure whose message contains the
// expected "Actual:" wording. This keeps a wrong text, a wrong kind, another exception type and no
// exception reported differently.
void throw_message(const std::string& text) { throw AppError::message(text); }
[[nodiscard]] int throw_io_text(const std::string& text) { throw AppError::io_text(text); }
// The no-throw body: the assertion must report it as a failure, not pass it.
void succeed() {}

TEST(AppErrorAssertion, PassesOnTheSameTextAndMatcher) {
    EXPECT_APP_ERROR(throw_message("bad input"), "bad input");
    EXPECT_APP_ERROR(throw_io_text("disk"), ::testing::HasSubstr("dis"));
    EXPECT_APP_ERROR_KIND(throw_io_text("disk"), ErrorKind::Io, "disk");
    EXPECT_THROW_TEXT(throw std::out_of_range("past the end"), std::out_of_range, "past the end");
}

TEST(AppErrorAssertion, ReportsEachWayOfFailingApart) {
    EXPECT_NONFATAL_FAILURE(EXPECT_APP_ERROR(throw_message("other"), "bad input"),
                            "Actual: it throws an AppError of kind Message with the text \"other\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_APP_ERROR(throw std::runtime_error("boom"), "boom"),
                            "Actual: it throws std::runtime_error with the text \"boom\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_APP_ERROR(succeed(), "bad input"), "Actual: it throws nothing");
    // A thrown int is not a std::exception and carries no text, so the message falls back to
    // naming that.
    EXPECT_NONFATAL_FAILURE(EXPECT_APP_ERROR(throw 5, "5"), "not derived from std::exception");
    EXPECT_NONFATAL_FAILURE(EXPECT_APP_ERROR_KIND(throw_message("disk"), ErrorKind::Io, "disk"),
                            "of kind Message with the text \"disk\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_THROW_TEXT(throw_message("x"), std::out_of_range, "x"), "it throws hl::AppError");
}

// An empty expected text is a real expectation, not a marker for "no error".
TEST(AppErrorAssertion, EmptyTextIsComparedLikeAnyOther) {
    EXPECT_APP_ERROR(throw_message(""), "");
    EXPECT_NONFATAL_FAILURE(EXPECT_APP_ERROR(succeed(), ""), "it throws nothing");
    // Texts are quoted in the message, so an empty thrown text still shows as "" and stays
    // distinct from nothing thrown.
    EXPECT_NONFATAL_FAILURE(EXPECT_APP_ERROR(throw_message(""), "x"), "with the text \"\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_APP_ERROR(throw_message("x"), ""), "with the text \"x\"");
}

TEST(AppErrorAssertion, StreamsContextIntoTheFailure) {
    // Text streamed after the macro must reach the failure message, as with gtest's own EXPECT
    // macros.
    EXPECT_NONFATAL_FAILURE(EXPECT_APP_ERROR(succeed(), "x") << "case 7", "case 7");
}

}  // namespace
}  // namespace hl::test
