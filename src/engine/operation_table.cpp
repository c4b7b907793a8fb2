// The operation table: every operation the page can call, sorted by name. Each subsystem declares its
// bodies in its own header; an entry is {name, read-only?, body}.
#include "backups/backup_details.h"
#include "backups/backup_store.h"
#include "backups/restore_operations.h"
#include "engine/dispatcher.h"
#include "providers/codex_state.h"
#include "providers/provider_operations.h"
#include "runtime/runtime_operations.h"

namespace hl {
namespace {

constexpr OperationEntry kOperations[] = {
    {"delete_saved_provider", false, delete_saved_provider},
    {"get_about_info", true, get_about_info},
    {"get_backup_details", true, get_backup_details},
    {"get_codex_state", true, get_codex_state},
    {"get_runtime_settings", true, get_runtime_settings},
    {"get_startup_diagnostics", true, get_startup_diagnostics},
    {"launch_codex", false, launch_codex},
    {"list_backups", true, list_backups},
    {"list_saved_providers", true, list_saved_providers},
    {"open_url", false, open_url},
    {"preview_provider_switch", true, preview_provider_switch},
    {"restore_backup", false, restore_backup},
    {"restore_backup_file", false, restore_backup_file},
    {"save_provider", false, save_provider},
    {"save_provider_toml_config", false, save_provider_toml_config},
    {"set_backup_limit", false, set_backup_limit},
    {"stop_codex", false, stop_codex},
    {"switch_provider", false, switch_provider},
    {"switch_provider_and_launch", false, switch_provider_and_launch},
    {"update_backup_note", false, update_backup_note},
    {"update_runtime_settings", false, update_runtime_settings},
};

}  // namespace

std::span<const OperationEntry> operation_table() { return kOperations; }

}  // namespace hl
