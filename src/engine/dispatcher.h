#pragma once
// The shape of the operation table, and dispatch_operation over it.

#include <span>
#include <string_view>

#include "util/json.h"

namespace hl {

class Engine;

using OperationBody = Json (*)(Engine& engine, const Json& arguments);

enum class Access {
    ReadOnly,  // runs at once, beside anything else
    Locked,    // runs under operation_lock, one at a time in the process
};

// One row of the operation table. A row without a body is an operation not built yet; it answers
// "unsupported command" as a name outside the table does, under the same access rule.
struct OperationEntry {
    std::string_view name;
    Access access;
    OperationBody body;
};

// Runs one operation: read-only ones at once, the rest (and names outside the table) under
// operation_lock. Throws the body's AppError unchanged, "unsupported command: {}" or "operation lock is
// poisoned"; anything else a body throws passes on (after poisoning the lock when it was held).
Json dispatch_operation(std::span<const OperationEntry> table, Engine& engine, std::string_view name,
                        const Json& arguments);

}  // namespace hl
