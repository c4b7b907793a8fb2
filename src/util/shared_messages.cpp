/*
 * Builds the shared AppError values and three small helpers. Six of the nine error builders return
 * a fixed text through app_error_message. The three that carry a detail (a provider id with a JSON
 * error, an I/O error text, or another AppError's display text) format it with fmt::format and
 * wrap it with AppError::message. The helpers make a zeroed download buffer, read a runtime alias
 * with a fixed fallback, and count the elements of a response's "data" array. None of these
 * functions keeps any state, so they may be called in any order.
 */
#include "util/shared_messages.h"

#include <fmt/core.h>

namespace hl {

AppError update_invalid_json_error() { return app_error_message("更新服务返回了无效的 JSON 数据"); }

AppError update_invalid_format_error() { return app_error_message("更新服务返回格式无效"); }

AppError update_invalid_filename_error() {
    return app_error_message("Update service returned an invalid package filename");
}

AppError backup_manifest_unsafe_path_error() {
    return app_error_message("backup hash manifest contains an unsafe path");
}

AppError quayline_provider_error(std::string_view id, std::string_view json_error_text) {
    return AppError::message(fmt::format("invalid Quayline Provider {}: {}", id, json_error_text));
}

AppError invalid_launch_plan_error() { return app_error_message("invalid launch plan"); }

AppError codex_launch_error(std::string_view io_error_text) {
    return AppError::message(fmt::format("Codex launch failed: {}", io_error_text));
}

AppError process_state_poisoned_error() { return app_error_message("process state lock is poisoned"); }

AppError switched_but_launch_failed_error(const AppError& cause) {
    // The cause is rendered through app_error_display and embedded in the fixed message, so one
    // error reports both that the switch took effect and why the launch failed.
    return AppError::message(fmt::format("配置已切换，但 Codex 启动失败: {}", app_error_display(cause)));
}

// Each call returns a new 1024 * 1024 = 1,048,576-byte vector with every byte set to zero.
std::vector<unsigned char> alloc_download_buffer() { return std::vector<unsigned char>(1024 * 1024, 0); }

std::string runtime_alias_or_default(const Json& runtime_settings) {
    // A non-object settings value, a missing "conversationProviderAlias" or a non-string one such
    // as {"conversationProviderAlias": 5} all fall through to the fixed default below.
    if (runtime_settings.is_object()) {
        const auto alias = runtime_settings.find("conversationProviderAlias");
        if (alias != runtime_settings.end() && alias->is_string()) return alias->get<std::string>();
    }
    return "OpenAI";
}

// Gives nothing when the response is not an object or its "data" is missing or not an array. For
// example, {"data":[{},{}]} gives 2, and {"data":[]} gives 0 rather than nothing.
std::optional<std::size_t> count_models_in_response(Json response) {
    if (!response.is_object()) return std::nullopt;
    const auto data = response.find("data");
    if (data == response.end() || !data->is_array()) return std::nullopt;
    return data->size();
}

}  // namespace hl
