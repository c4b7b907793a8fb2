#pragma once
// The text a successful call resolves with in the page: the result as compact JSON.

#include <string>

#include "util/json.h"

namespace hl {

// Never throws: text that is not valid UTF-8 (a file's raw content, say) is replaced rather than
// failing the delivery of the whole answer.
inline std::string reply_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace hl
