// The operation table: every operation the page can call, sorted by name. Each subsystem declares its
// bodies in its own header; an entry is {name, read-only?, body}.
#include "backups/backup_details.h"
#include "backups/backup_store.h"
#include "backups/restore_operations.h"
#include "engine/dispatcher.h"
#include "prompts/builtin_prompt_refresh.h"
#include "prompts/builtin_prompt_status.h"
#include "prompts/instruction_file.h"
#include "prompts/saved_prompts.h"
#include "providers/codex_state.h"
#include "providers/provider_operations.h"

namespace hl {
namespace {

constexpr OperationEntry kOperations[] = {
    {"delete_saved_prompt", false, delete_saved_prompt},
    {"delete_saved_provider", false, delete_saved_provider},
    {"disable_instruction", false, disable_instruction},
    {"enable_instruction", false, enable_instruction},
    {"enable_instruction_template", false, enable_instruction_template},
    {"enable_saved_prompt", false, enable_saved_prompt},
    {"get_backup_details", true, get_backup_details},
    {"get_builtin_prompt_status", true, get_builtin_prompt_status},
    {"get_codex_state", true, get_codex_state},
    {"list_backups", true, list_backups},
    {"list_saved_prompts", true, list_saved_prompts},
    {"list_saved_providers", true, list_saved_providers},
    {"preview_provider_switch", true, preview_provider_switch},
    {"refresh_builtin_prompts", false, refresh_builtin_prompts},
    {"remember_current_instruction", false, remember_current_instruction},
    {"restore_backup", false, restore_backup},
    {"restore_backup_file", false, restore_backup_file},
    {"save_prompt", false, save_prompt},
    {"save_provider", false, save_provider},
    {"save_provider_toml_config", false, save_provider_toml_config},
    {"set_backup_limit", false, set_backup_limit},
    {"switch_provider", false, switch_provider},
    {"update_backup_note", false, update_backup_note},
};

}  // namespace

std::span<const OperationEntry> operation_table() { return kOperations; }

}  // namespace hl
