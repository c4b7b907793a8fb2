#pragma once
// The text of the AppError that `body` throws, or "no error".
#include <string>

#include "util/app_error.h"

namespace hl::test {

template <class Body>
std::string error_text(Body&& body) {
    try {
        body();
    } catch (const AppError& error) {
        return error.text();
    }
    return "no error";
}

}  // namespace hl::test
