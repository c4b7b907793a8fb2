#include "engine/dispatcher.h"

#include <algorithm>

#include "engine/engine.h"
#include "util/app_error.h"

namespace hl {
namespace {

const OperationEntry* find_operation(std::span<const OperationEntry> table, std::string_view name) {
    auto found = std::find_if(table.begin(), table.end(), [&](const OperationEntry& e) { return e.name == name; });
    return found == table.end() ? nullptr : &*found;
}

}  // namespace

Json dispatch_operation_with(std::span<const OperationEntry> table, Engine& engine, std::string_view name,
                             const Json& arguments) {
    if (is_read_only_operation(name)) {
        // The read-only test comes before the lock, so reads never queue behind a long mutation.
        const OperationEntry* entry = find_operation(table, name);
        if (entry == nullptr) throw AppError::message("unsupported command: " + std::string(name));
        return entry->body(engine, arguments);
    }
    PoisonableMutex::Guard guard(engine.operation_lock);
    if (guard.poisoned()) throw AppError::message("operation lock is poisoned");
    const OperationEntry* entry = find_operation(table, name);
    if (entry == nullptr) throw AppError::message("unsupported command: " + std::string(name));
    try {
        return entry->body(engine, arguments);
    } catch (const AppError&) {
        throw;
    } catch (...) {
        // A fault inside a locked body leaves the lock poisoned for the rest of the process.
        guard.poison();
        throw;
    }
}

Json dispatch_operation(Engine& engine, std::string_view name, const Json& arguments) {
    return dispatch_operation_with(operation_table(), engine, name, arguments);
}

}  // namespace hl
