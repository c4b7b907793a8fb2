#pragma once
// The first step of every entry point: the engine, or the fatal start-up failure.

#include <memory>

namespace hl {

class Engine;
class AppError;

// Prints "unable to initialize Harborlite: {}" on standard error and ends the process with status 101.
[[noreturn]] void report_startup_failure(const AppError& error);

// Engine::create with the start-up migration of Tidewell profiles, or report_startup_failure.
std::shared_ptr<Engine> create_engine_or_exit();

}  // namespace hl
