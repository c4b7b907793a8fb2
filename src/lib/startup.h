#pragma once
// The first step of every entry point: the engine, or the fatal start-up failure.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine_settings.h"
#include "storage/app_paths.h"
#include "util/app_error.h"

namespace hl {

class Engine;

// Prints "unable to initialize Harborlite: {}" on standard error and ends the process with status 101.
[[noreturn]] void report_startup_failure(const AppError& error);

// What `step` gives; any exception it throws (an AppError, a library's own, anything) ends the process
// through report_startup_failure, never with an abort.
template <class Step>
auto startup_step_or_exit(Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const AppError& error) {
        report_startup_failure(error);
    } catch (const std::exception& error) {
        report_startup_failure(AppError::message(error.what()));
    } catch (...) {
        report_startup_failure(AppError::message("unknown error"));
    }
}

// What a start does, under the instance lock, about the work a crash left: every unfinished change is
// settled (or left for the next operation to report) and the leftovers of killed writers, imports and
// updates are removed.
void tidy_unfinished_work(const AppPaths& paths, const UpdateSettings& update);

// The one-time Tidewell migration, under the instance lock; nothing once it is done. AppErrors leave it
// pending.
void run_startup_migration(const AppPaths& paths, std::chrono::milliseconds lock_wait);

// The engine on `paths`, after the start-up steps every engine takes: the schema and its migrations,
// the removal of the formerly seeded provider, the protection of stored keys. Their errors are thrown.
std::shared_ptr<Engine> open_engine(AppPaths paths, EngineSettings settings = {});

// The steps of the program's start that follow open_engine: the Tidewell migration, the tidy-up of
// unfinished work, the restart of stale Codex daemons. An AppError leaves a step's work for the next start.
void run_program_start(const Engine& engine);

// The allocator's settings for the process, then open_engine on the user's data locations and the
// steps of the program's start (the Tidewell migration, the tidy-up of unfinished work), or
// report_startup_failure. The first call of every entry point.
std::shared_ptr<Engine> create_engine_or_exit();

// create_engine_or_exit for an entry point with work of its own to do meanwhile (the window): at
// construction the allocator's settings are applied and the engine starts opening on a thread of its own.
class EngineOpening {
public:
    EngineOpening();

    // Runs `notify` on the opening thread once the engine is open or has failed, or at once when it
    // already is (as it is for a caller that wait_or_exit has answered). One notification per call.
    void when_settled(std::function<void()> notify);

    // Waits for the engine; why it could not open (as report_startup_failure prints it after its prefix),
    // or nothing once it is open.
    std::optional<std::string> failure();

    // Waits for the engine; a start-up failure ends the process with the message and status of
    // create_engine_or_exit.
    std::shared_ptr<Engine> wait_or_exit();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace hl
