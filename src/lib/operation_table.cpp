#include "lib/operation_table.h"

#include "backups/backup_operations.h"
#include "providers/provider_operations.h"

namespace hl {
namespace {

constexpr auto R = Access::ReadOnly;
constexpr auto L = Access::Locked;

constexpr OperationEntry kOperations[] = {
    {"check_online_update", R, nullptr},
    {"check_skill_updates", R, nullptr},
    {"delete_saved_prompt", L, nullptr},
    {"delete_saved_provider", L, delete_saved_provider},
    {"disable_instruction", L, nullptr},
    {"download_and_apply_update", L, nullptr},
    {"enable_instruction", L, nullptr},
    {"enable_instruction_template", L, nullptr},
    {"enable_saved_prompt", L, nullptr},
    {"export_providers", R, nullptr},
    {"get_about_info", R, nullptr},
    {"get_backup_details", R, get_backup_details},
    {"get_builtin_prompt_status", R, nullptr},
    {"get_codex_state", R, get_codex_state},
    {"get_runtime_settings", R, nullptr},
    {"get_session_sync_status", R, nullptr},
    {"get_skills_mcp_state", R, nullptr},
    {"get_startup_diagnostics", R, nullptr},
    {"import_existing_skills_mcp", L, nullptr},
    {"import_providers", L, nullptr},
    {"import_quayline_codex_providers", L, nullptr},
    {"import_quayline_database", L, nullptr},
    {"import_tidewell_profiles", L, nullptr},
    {"install_skill_github", L, nullptr},
    {"install_skill_zip", L, nullptr},
    {"launch_codex", L, nullptr},
    {"list_backups", R, list_backups},
    {"list_saved_prompts", R, nullptr},
    {"list_saved_providers", R, list_saved_providers},
    {"open_url", L, nullptr},
    {"preview_provider_switch", R, preview_provider_switch},
    {"refresh_builtin_prompts", L, nullptr},
    {"remember_current_instruction", L, nullptr},
    {"restore_backup", L, restore_backup},
    {"restore_backup_file", L, restore_backup_file},
    {"save_prompt", L, nullptr},
    {"save_provider", L, save_provider},
    {"save_provider_toml_config", L, save_provider_toml_config},
    {"set_backup_limit", L, set_backup_limit},
    {"stop_codex", L, nullptr},
    {"switch_provider", L, switch_provider},
    {"switch_provider_and_launch", L, nullptr},
    {"sync_selected_sessions_provider", L, nullptr},
    {"sync_sessions_provider", L, nullptr},
    {"test_provider_connection", R, nullptr},
    {"toggle_codex_mcp", L, nullptr},
    {"toggle_codex_skill", L, nullptr},
    {"update_backup_note", L, update_backup_note},
    {"update_codex_skill", L, nullptr},
    {"update_runtime_settings", L, nullptr},
};

}  // namespace

std::span<const OperationEntry> operation_table() { return kOperations; }

Json run_operation(Engine& engine, std::string_view name, const Json& arguments) {
    return dispatch_operation(operation_table(), engine, name, arguments);
}

}  // namespace hl
