#include <algorithm>
#include <array>
#include <string_view>

#include "engine/dispatcher.h"

namespace hl {

// The sixteen operations that run without operation_lock, whether or not they are built yet.
bool is_read_only_operation(std::string_view name) {
    static constexpr std::array<std::string_view, 16> kReadOnly = {
        "check_online_update",   "check_skill_updates",    "export_providers",        "get_about_info",
        "get_backup_details",    "get_builtin_prompt_status", "get_codex_state",      "get_runtime_settings",
        "get_session_sync_status", "get_skills_mcp_state", "get_startup_diagnostics", "list_backups",
        "list_saved_prompts",    "list_saved_providers",   "preview_provider_switch", "test_provider_connection",
    };
    return std::find(kReadOnly.begin(), kReadOnly.end(), name) != kReadOnly.end();
}

}  // namespace hl
