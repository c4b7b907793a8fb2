#include "lib/operation_table.h"

#include "backups/backup_operations.h"
#include "backups/config_change_intent.h"
#include "engine/engine.h"
#include "engine/locked_dispatch.h"
#include "imports/import_operations.h"
#include "prompts/prompt_operations.h"
#include "providers/provider_operations.h"
#include "runtime/runtime_operations.h"
#include "sessions/session_operations.h"
#include "sessions/session_sync_record.h"
#include "skills/skills_operations.h"
#include "update/update_operations.h"
#include "util/app_error.h"

namespace hl {
namespace {

constexpr auto R = Access::ReadOnly;
constexpr auto L = Access::Locked;

constexpr OperationEntry kOperations[] = {
    {"check_online_update", R, check_online_update},
    {"check_skill_updates", R, check_skill_updates},
    {"delete_saved_prompt", L, delete_saved_prompt},
    {"delete_saved_provider", L, delete_saved_provider},
    {"disable_instruction", L, disable_instruction},
    {"download_and_apply_update", L, download_and_apply_update},
    {"enable_instruction", L, enable_instruction},
    {"enable_instruction_template", L, enable_instruction_template},
    {"enable_saved_prompt", L, enable_saved_prompt},
    {"export_providers", R, export_providers},
    {"get_about_info", R, get_about_info},
    {"get_backup_details", R, get_backup_details},
    {"get_builtin_prompt_status", R, get_builtin_prompt_status},
    {"get_codex_state", R, get_codex_state},
    {"get_runtime_settings", R, get_runtime_settings},
    {"get_session_sync_status", R, get_session_sync_status},
    {"get_skills_mcp_state", R, get_skills_mcp_state},
    {"get_startup_diagnostics", R, get_startup_diagnostics},
    {"import_existing_skills_mcp", L, import_existing_skills_mcp},
    {"import_providers", L, import_providers},
    {"import_quayline_codex_providers", L, import_quayline_codex_providers},
    {"import_quayline_database", L, import_quayline_database},
    {"import_tidewell_profiles", L, import_tidewell_profiles},
    {"install_skill_github", L, install_skill_github},
    {"install_skill_zip", L, install_skill_zip},
    {"launch_codex", L, launch_codex},
    {"list_backups", R, list_backups},
    {"list_saved_prompts", R, list_saved_prompts},
    {"list_saved_providers", R, list_saved_providers},
    {"open_url", L, open_url},
    {"preview_provider_switch", R, preview_provider_switch},
    {"refresh_builtin_prompts", L, refresh_builtin_prompts},
    {"remember_current_instruction", L, remember_current_instruction},
    {"restore_backup", L, restore_backup},
    {"restore_backup_file", L, restore_backup_file},
    {"save_prompt", L, save_prompt},
    {"save_provider", L, save_provider},
    {"save_provider_toml_config", L, save_provider_toml_config},
    {"set_backup_limit", L, set_backup_limit},
    {"stop_codex", L, stop_codex},
    {"switch_provider", L, switch_provider},
    {"switch_provider_and_launch", L, switch_provider_and_launch},
    {"sync_selected_sessions_provider", L, sync_selected_sessions_provider},
    {"sync_sessions_provider", L, sync_sessions_provider},
    {"test_provider_connection", R, test_provider_connection},
    {"toggle_codex_mcp", L, toggle_codex_mcp},
    {"toggle_codex_skill", L, toggle_codex_skill},
    {"update_backup_note", L, update_backup_note},
    {"update_codex_skill", L, update_codex_skill},
    {"update_runtime_settings", L, update_runtime_settings},
};

}  // namespace

std::span<const OperationEntry> operation_table() { return kOperations; }

Json run_operation(Engine& engine, std::string_view name, const Json& arguments) {
    return dispatch_operation(operation_table(), engine, name, arguments,
                              [](Engine& e) {
                                  // What can't be settled blocks only the writers it concerns, which
                                  // settle it first: a change of Codex's files, or the next sync.
                                  try {
                                      settle_unfinished_change(e.paths);
                                  } catch (const AppError&) {
                                  }
                                  try {
                                      settle_unfinished_session_sync(e.paths);
                                  } catch (const AppError&) {
                                  }
                              });
}

}  // namespace hl
