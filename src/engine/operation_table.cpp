// The operation table: every operation the page can call, sorted by name. Each subsystem declares its
// bodies in its own header; an entry is {name, read-only?, body}.
#include <algorithm>

#include "engine/dispatcher.h"
#include "providers/codex_state.h"
#include "providers/provider_operations.h"

namespace hl {
namespace {

constexpr OperationEntry kOperations[] = {
    // {"list_backups", true, list_backups},
    {"delete_saved_provider", false, delete_saved_provider},
    {"get_codex_state", true, get_codex_state},
    {"list_saved_providers", true, list_saved_providers},
    {"preview_provider_switch", true, preview_provider_switch},
    {"save_provider", false, save_provider},
    {"save_provider_toml_config", false, save_provider_toml_config},
    {"switch_provider", false, switch_provider},
    {"", false, nullptr},  // placeholder until the first operation lands; never matched
};

}  // namespace

std::span<const OperationEntry> operation_table() {
    std::span<const OperationEntry> all(kOperations);
    return all.subspan(0, std::count_if(all.begin(), all.end(), [](const auto& e) { return e.body != nullptr; }));
}

}  // namespace hl
