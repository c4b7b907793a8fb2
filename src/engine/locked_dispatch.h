#pragma once
// The dispatcher as the program's wiring uses it: with a step of its own before every locked body.

#include "engine/dispatcher.h"

namespace hl {

// Runs under operation_lock and the instance lock, right before the body (settling a change that a
// crash left unfinished); its error is the operation's.
using BeforeLockedOperation = void (*)(Engine& engine);

Json dispatch_operation(std::span<const OperationEntry> table, Engine& engine, std::string_view name,
                        const Json& arguments, BeforeLockedOperation before);

}  // namespace hl
