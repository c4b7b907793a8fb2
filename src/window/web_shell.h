#pragma once
// The window: GTK 3 with one WebKitGTK view showing the embedded page, and the page's one command.

#include <memory>

#include "window/shell_context.h"

namespace hl {

class Engine;
class EngineOpening;

// Opens the window and runs the event loop on the calling (main) thread until the window closes or an
// exit is requested; gives the exit status. AppError with the shell's own description when the window
// cannot be shown (no display, among others), after the engine's own failure if it fails too. The window
// and its page do not wait for the engine: the page's calls do, and a failing engine ends the process as
// soon as it has failed.
int run_web_shell(EngineOpening& engine, const ShellContext& context);

}  // namespace hl
