#pragma once
// The one command from the page to the core.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"
#include "util/uploaded_bytes.h"

namespace hl {

class Engine;

struct InvokeOutcome {
    std::optional<Json> value;  // set on success
    std::string error;          // the rejection text otherwise
    bool ok() const { return value.has_value(); }
};

// What the shell offers the command: a way to end the application with a status.
using RequestExit = std::function<void(int status)>;

// Runs the call on a worker thread of its own (so a call waiting for the operation lock never holds up
// a read-only one) and hands the outcome to `done` on that thread. A null `arguments` becomes {}.
void invoke_harborlite(std::shared_ptr<Engine> engine, std::string command, Json arguments,
                       std::function<void(InvokeOutcome)> done, RequestExit request_exit);

// The same, with the dispatcher replaced (tests).
using Dispatch = std::function<Json(Engine&, const std::string&, const Json&)>;
void invoke_harborlite_with(Dispatch dispatch, std::shared_ptr<Engine> engine, std::string command,
                            Json arguments, std::function<void(InvokeOutcome)> done, RequestExit request_exit);

// True when the update operation answered with `exitRequested` set to the JSON boolean true: the
// application then ends 750 ms later with status 0.
bool update_requests_exit(std::string_view command, const Json& value);

// The longest request text read: the largest upload (20 MiB) as base64, or as a JSON string with
// room for escapes. A longer one is refused before any of it is parsed.
inline constexpr std::size_t kRequestTextLimit = 2 * kUploadLimit + 1024 * 1024;

// Parses the page's request text {"command": ..., "arguments": ...}; a message that is not JSON, lacks
// a string command or is longer than kRequestTextLimit is rejected with a clear text and runs nothing.
void invoke_from_request_text(std::shared_ptr<Engine> engine, const std::string& request_text,
                              std::function<void(InvokeOutcome)> done, RequestExit request_exit);

}  // namespace hl
