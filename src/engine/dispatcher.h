#pragma once
// The operation table and dispatch_operation.

#include <span>
#include <string_view>

#include "util/json.h"

namespace hl {

class Engine;

using OperationBody = Json (*)(Engine& engine, const Json& arguments);

struct OperationEntry {
    std::string_view name;
    bool read_only;
    OperationBody body;
};

// Every operation built, sorted by name.
std::span<const OperationEntry> operation_table();
bool is_read_only_operation(std::string_view name);

// Runs one operation: read-only ones at once, the rest under operation_lock. Throws the body's
// AppError unchanged, "unsupported command: {}" or "operation lock is poisoned"; anything else a body
// throws passes on (after poisoning the lock when it was held).
Json dispatch_operation(Engine& engine, std::string_view name, const Json& arguments);

// The same with a caller-supplied table, for tests.
Json dispatch_operation_with(std::span<const OperationEntry> table, Engine& engine, std::string_view name,
                             const Json& arguments);

}  // namespace hl
