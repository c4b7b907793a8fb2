// harborlite-testhost: the core and the embedded page without a window, for the browser tests.
// Reads one JSON request per line on standard input and writes one JSON answer per line:
//   {"id": 1, "kind": "invoke", "request": "<the text the page posts>"}
//     -> {"id": 1, "ok": true, "result": "<result JSON text>"} or {"id": 1, "ok": false, "error": "<text>"}
//   {"id": 2, "kind": "asset", "path": "/index.html"}
//     -> {"id": 2, "status": 200, "contentType": "text/html", "headers": {...}, "body": "<base64>"}
// Calls answer in the order they end, as in the window. An exit the core asks for is reported as
// {"event": "exit", "status": N}. Opens no network port. With HARBORLITE_TEST_SCOPE set, the core sees
// only the processes that carry the same value (those the host's own test started), so a Codex running
// elsewhere on the machine, or under a test beside it, is never one of its own or a foreign one.

#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "lib/invoke.h"
#include "lib/startup.h"
#include "platform/scoped_process_inspector.h"
#include "util/app_error.h"
#include "util/base64.h"
#include "window/asset_response.h"
#include "window/page_reply.h"

namespace hl {
namespace {

std::mutex g_output_lock;

void emit(const Json& line) {
    std::lock_guard lock(g_output_lock);
    std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
}

Json asset_answer(const Json& id, const std::string& path) {
    AssetResponse asset = serve_asset(path);
    Json headers = Json::object();
    for (const auto& [name, value] : asset.headers) headers[name] = value;
    return {{"id", id}, {"status", asset.status}, {"contentType", asset.content_type}, {"headers", headers},
            {"body", base64_encode(asset.body)}};
}

void handle_line(const std::shared_ptr<Engine>& engine, const std::string& line) {
    Json message = Json::parse(line, nullptr, false);
    if (!message.is_object()) return emit({{"id", nullptr}, {"error", "each line must be a JSON object"}});
    Json id = message.value("id", Json());
    std::string kind = message.value("kind", "");
    if (kind == "asset" && message["path"].is_string()) return emit(asset_answer(id, message["path"]));
    if (kind == "invoke" && message["request"].is_string()) {
        invoke_from_request_text(
            engine, message["request"].get<std::string>(),
            [id](InvokeOutcome outcome) {
                PageReply reply = page_reply(outcome);
                if (reply.resolved) emit({{"id", id}, {"ok", true}, {"result", reply.text}});
                else emit({{"id", id}, {"ok", false}, {"error", reply.text}});
            },
            [](int status) { emit({{"event", "exit"}, {"status", status}}); });
        return;
    }
    emit({{"id", id}, {"error", R"(expected {"kind": "invoke", "request": text} or {"kind": "asset", "path": text})"}});
}

}  // namespace
}  // namespace hl

int main() {
    std::shared_ptr<hl::Engine> engine = hl::create_engine_or_exit();
    constexpr const char* kScopeVariable = "HARBORLITE_TEST_SCOPE";
    if (std::optional<std::string> scope = engine->environment->get(kScopeVariable); scope && !scope->empty())
        engine->process_inspector = std::make_shared<hl::platform::ScopedProcessInspector>(kScopeVariable, *scope);
    std::string line;
    while (std::getline(std::cin, line))
        if (!line.empty()) hl::handle_line(engine, line);
    // Calls still running finish before the process goes: the tests close stdin only when they are done.
    return 0;
}
