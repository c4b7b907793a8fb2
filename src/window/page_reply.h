#pragma once
// What the page's call receives for an outcome of the command: the result as compact JSON text to
// resolve with, or the text to reject with.

#include <string>

#include "lib/invoke.h"

namespace hl {

struct PageReply {
    bool resolved;
    std::string text;
};

// A result that cannot be written as JSON text (a string that is not UTF-8) rejects the call with
// that error's text rather than failing the delivery.
PageReply page_reply(const InvokeOutcome& outcome);

}  // namespace hl
