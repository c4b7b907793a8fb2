/*
 * Declares the shared error builders and helpers that shared_messages.cpp defines. Each one
 * returns a new value and keeps no state, so any subsystem can call them in any order. The error
 * texts stay in one place, so every caller reports the same situation in the same words.
 */
#pragma once
// Fixed messages and one-line routines shared by several subsystems.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/app_error.h"
#include "util/json.h"

namespace hl {

AppError update_invalid_json_error();
AppError update_invalid_format_error();
AppError update_invalid_filename_error();
AppError backup_manifest_unsafe_path_error();
AppError quayline_provider_error(std::string_view id, std::string_view json_error_text);
AppError invalid_launch_plan_error();
AppError codex_launch_error(std::string_view io_error_text);
AppError process_state_poisoned_error();
AppError switched_but_launch_failed_error(const AppError& cause);

std::vector<unsigned char> alloc_download_buffer();
std::string runtime_alias_or_default(const Json& runtime_settings);
std::optional<std::size_t> count_models_in_response(Json response);

}  // namespace hl
