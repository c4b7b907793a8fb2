#pragma once
// The one list of every operation the page can call.

#include <span>

#include "engine/dispatcher.h"

namespace hl {

// Sorted by name; each row's body is declared in its subsystem's *_operations.h.
std::span<const OperationEntry> operation_table();

// dispatch_operation over operation_table().
Json run_operation(Engine& engine, std::string_view name, const Json& arguments);

}  // namespace hl
