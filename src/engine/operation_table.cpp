// The operation table: every operation the page can call, sorted by name. Each subsystem declares its
// bodies in its own header; an entry is {name, read-only?, body}.
#include "backups/backup_details.h"
#include "backups/backup_store.h"
#include "backups/restore_operations.h"
#include "engine/dispatcher.h"
#include "providers/codex_state.h"
#include "providers/provider_operations.h"
#include "sessions/session_operations.h"

namespace hl {
namespace {

constexpr OperationEntry kOperations[] = {
    {"delete_saved_provider", false, delete_saved_provider},
    {"get_backup_details", true, get_backup_details},
    {"get_codex_state", true, get_codex_state},
    {"get_session_sync_status", true, get_session_sync_status},
    {"list_backups", true, list_backups},
    {"list_saved_providers", true, list_saved_providers},
    {"preview_provider_switch", true, preview_provider_switch},
    {"restore_backup", false, restore_backup},
    {"restore_backup_file", false, restore_backup_file},
    {"save_provider", false, save_provider},
    {"save_provider_toml_config", false, save_provider_toml_config},
    {"set_backup_limit", false, set_backup_limit},
    {"switch_provider", false, switch_provider},
    {"sync_selected_sessions_provider", false, sync_selected_sessions_provider},
    {"sync_sessions_provider", false, sync_sessions_provider},
    {"update_backup_note", false, update_backup_note},
};

}  // namespace

std::span<const OperationEntry> operation_table() { return kOperations; }

}  // namespace hl
