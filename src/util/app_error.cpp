#include "util/app_error.h"

#include <cstring>

#include <fmt/core.h>

namespace hl {

std::string os_error_text(int os_error) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(os_error, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, os_error);
}

AppError AppError::io(int os_error) { return {ErrorKind::Io, os_error_text(os_error)}; }

AppError failure_after_change(std::string_view change, const AppError& failure) {
    return AppError(failure.kind(), fmt::format("the {} is complete, but {}", change, failure.text()));
}

}  // namespace hl
