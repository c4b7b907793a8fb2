#include "lib/invoke.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

#include "lib/operation_table.h"
#include "engine/engine.h"
#include "util/app_error.h"
#include "util/json_text.h"

namespace hl {
namespace {

constexpr std::chrono::milliseconds kExitDelay{750};

// What a fault that escaped an operation looks like to the page.
std::string fault_description(std::exception_ptr fault) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& error) {
        return std::string("task failed: ") + error.what();
    } catch (...) {
        return "task failed";
    }
}

void delayed_exit_after_update(RequestExit request_exit) {
    std::this_thread::sleep_for(kExitDelay);
    request_exit(0);
}

InvokeOutcome run_operation_blocking(const Dispatch& dispatch, std::shared_ptr<Engine> engine,
                                     const std::string& command, const Json& arguments) {
    InvokeOutcome outcome;
    try {
        outcome.value = dispatch(*engine, command, arguments);
    } catch (const AppError& error) {
        outcome.error = error.text();
    } catch (...) {
        outcome.error = "background operation failed: " + fault_description(std::current_exception());
    }
    return outcome;
}

}  // namespace

bool update_requests_exit(std::string_view command, const Json& value) {
    if (command != "download_and_apply_update" || !value.is_object()) return false;
    auto found = value.find("exitRequested");
    return found != value.end() && found->is_boolean() && found->get<bool>();
}

void invoke_harborlite_with(Dispatch dispatch, std::shared_ptr<Engine> engine, std::string command,
                            Json arguments, std::function<void(InvokeOutcome)> done, RequestExit request_exit) {
    if (arguments.is_null()) arguments = Json::object();
    // Shared so that the call is answered even when its thread can't be started.
    auto answer = std::make_shared<std::function<void(InvokeOutcome)>>(std::move(done));
    try {
        // One thread per call in flight: a locked call waiting for the lock never holds up a read-only
        // one. Nobody joins it, so after an applied update it also serves as the delayed-exit thread
        // and no second thread (which could fail to start) is needed.
        std::thread([dispatch = std::move(dispatch), engine = std::move(engine), command = std::move(command),
                     arguments = std::move(arguments), answer, request_exit = std::move(request_exit)]() mutable {
            InvokeOutcome outcome = run_operation_blocking(dispatch, engine, command, arguments);
            engine.reset();
            const bool exit_after_answer =
                outcome.ok() && update_requests_exit(command, *outcome.value) && request_exit;
            (*answer)(std::move(outcome));
            if (exit_after_answer) delayed_exit_after_update(std::move(request_exit));
        }).detach();
    } catch (const std::system_error& error) {
        (*answer)(InvokeOutcome{std::nullopt, std::string("background operation failed: ") + error.what()});
    }
}

void invoke_harborlite(std::shared_ptr<Engine> engine, std::string command, Json arguments,
                       std::function<void(InvokeOutcome)> done, RequestExit request_exit) {
    Dispatch dispatch = [](Engine& e, const std::string& name, const Json& args) {
        return run_operation(e, name, args);
    };
    invoke_harborlite_with(std::move(dispatch), std::move(engine), std::move(command), std::move(arguments),
                           std::move(done), std::move(request_exit));
}

void invoke_from_request_text(std::shared_ptr<Engine> engine, const std::string& request_text,
                              std::function<void(InvokeOutcome)> done, RequestExit request_exit) {
    if (request_text.size() > kRequestTextLimit) {
        // Parsing it would hold several copies of a text no operation takes (an oversize import).
        done(InvokeOutcome{std::nullopt, "invalid request: it exceeds the upload limit"});
        return;
    }
    Json request;
    try {
        request = parse_json_text(request_text);
    } catch (const AppError& error) {
        done(InvokeOutcome{std::nullopt, "invalid request: " + error.text()});
        return;
    }
    if (!request.is_object() || !request.contains("command") || !request["command"].is_string()) {
        done(InvokeOutcome{std::nullopt, "invalid request: missing string field `command`"});
        return;
    }
    Json arguments = request.value("arguments", Json());
    invoke_harborlite(std::move(engine), request["command"].get<std::string>(), std::move(arguments),
                      std::move(done), std::move(request_exit));
}

}  // namespace hl
