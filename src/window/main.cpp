// The program's entry: the window and its page load while the engine opens.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "lib/startup.h"
#include "platform/thread_with_stack.h"
#include "update/apply_update_step.h"
#include "util/app_error.h"
#include "window/shell_context.h"
#include "window/web_shell.h"

namespace hl {
namespace {

constexpr int kFatalStatus = 101;
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// `prefix` ends in ": "; the line is "prefix" + text.
[[noreturn]] void fatal(const char* prefix, const std::string& text) {
    std::fprintf(stderr, "%s%s\n", prefix, text.c_str());
    std::fflush(stderr);
    std::exit(kFatalStatus);
}

int run() {
    EngineOpening engine;

    // Any exception on the way to the window ends the program with the fatal status and a message,
    // never with an abort; a failing engine is reported before it.
    ShellContext context;
    try {
        run_on_thread_with_stack(kContextStackBytes, [&] { context = build_shell_context(); });
    } catch (const AppError& error) {
        engine.wait_or_exit();
        fatal("unable to build the window's configuration: ", error.text());
    } catch (const std::exception& error) {
        engine.wait_or_exit();
        fatal("unable to build the window's configuration: ", error.what());
    } catch (...) {
        engine.wait_or_exit();
        fatal("unable to build the window's configuration: ", "unknown error");
    }

    try {
        return run_web_shell(engine, context);
    } catch (const AppError& error) {
        fatal("error while running Harborlite: ", error.text());
    } catch (const std::exception& error) {
        fatal("error while running Harborlite: ", error.what());
    } catch (...) {
        fatal("error while running Harborlite: ", "unknown error");
    }
}

}  // namespace
}  // namespace hl

int main(int argc, char** argv) {
    // The apply step of an update runs before any window, engine or database exists.
    if (std::optional<int> status = hl::run_apply_update_mode(argc, argv)) return *status;
    const int status = hl::run();
    // Calls may still be running on detached threads; ending without static destructors and exit
    // handlers keeps libraries they use (OpenSSL, SQLite) from being torn down under them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
