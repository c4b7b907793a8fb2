#pragma once
// The one list of every operation the page can call.

#include <span>

#include "engine/dispatcher.h"

namespace hl {

// Sorted by name; generated from operations.toml (operation_rows.cpp in the build tree). Each row reads
// its operation's argument struct from the page's JSON and calls the body that its subsystem's
// *_operations.h declares.
std::span<const OperationEntry> operation_table();

// dispatch_operation over operation_table().
Json run_operation(Engine& engine, std::string_view name, const Json& arguments);

}  // namespace hl
