#include "engine/dispatcher.h"
#include "engine/locked_dispatch.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/instance_lock.h"
#include "storage/key_protection.h"
#include "util/app_error.h"

namespace hl {
namespace {

const OperationEntry* find_operation(std::span<const OperationEntry> table, std::string_view name) {
    auto found = std::find_if(table.begin(), table.end(), [&](const OperationEntry& e) { return e.name == name; });
    return found == table.end() ? nullptr : &*found;
}

[[noreturn]] void unsupported(std::string_view name) {
    throw AppError::message("unsupported command: " + std::string(name));
}

}  // namespace

Json dispatch_operation(std::span<const OperationEntry> table, Engine& engine, std::string_view name,
                        const Json& arguments) {
    return dispatch_operation(table, engine, name, arguments, nullptr);
}

Json dispatch_operation(std::span<const OperationEntry> table, Engine& engine, std::string_view name,
                        const Json& arguments, BeforeLockedOperation before) {
    const OperationEntry* entry = find_operation(table, name);
    // However many keys an operation handles, the key file is read once.
    KeyFileScope key_file(engine.paths);
    if (entry != nullptr && entry->access == Access::ReadOnly) {
        // Reads never queue behind a long mutation.
        if (entry->body == nullptr) unsupported(name);
        return entry->body(engine, arguments);
    }
    PoisonableMutex::Guard guard(engine.operation_lock);
    if (guard.poisoned()) throw AppError::message("operation lock is poisoned");
    if (entry == nullptr || entry->body == nullptr) unsupported(name);
    const InstanceLock instance = InstanceLock::acquire(engine.paths.data_dir, engine.waits.instance_lock);
    try {
        if (before != nullptr) before(engine);
        return entry->body(engine, arguments);
    } catch (const AppError&) {
        throw;
    } catch (...) {
        // A fault inside a locked body leaves the lock poisoned for the rest of the process.
        guard.poison();
        throw;
    }
}

}  // namespace hl
