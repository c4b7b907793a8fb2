/*
 * Turns a command outcome into the page's resolve or reject text; a JSON writing failure becomes a
 * rejection.
 */
#include "window/page_reply.h"

#include "util/app_error.h"
#include "util/json_text.h"

namespace hl {

PageReply page_reply(const InvokeOutcome& outcome) {
    if (!outcome.ok()) return {false, outcome.error};
    try {
        return {true, json_compact(*outcome.value)};
    } catch (const AppError& error) {
        return {false, error.text()};
    }
}

}  // namespace hl
