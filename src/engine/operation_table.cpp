// The operation table: every operation the page can call, sorted by name. Each subsystem declares its
// bodies in its own header; an entry is {name, read-only?, body}.
#include <algorithm>

#include "backups/backup_details.h"
#include "backups/backup_store.h"
#include "engine/dispatcher.h"

namespace hl {
namespace {

constexpr OperationEntry kOperations[] = {
    {"get_backup_details", true, get_backup_details},
    {"list_backups", true, list_backups},
    {"set_backup_limit", false, set_backup_limit},
    {"update_backup_note", false, update_backup_note},
    {"", false, nullptr},  // placeholder until the first operation lands; never matched
};

}  // namespace

std::span<const OperationEntry> operation_table() {
    std::span<const OperationEntry> all(kOperations);
    return all.subspan(0, std::count_if(all.begin(), all.end(), [](const auto& e) { return e.body != nullptr; }));
}

}  // namespace hl
