/*
 * Checks the shared message helpers: each error factory gives a Message-kind error with fixed
 * display text, the download buffer comes back zero-filled at a set size, and two JSON readers
 * fall back when a field is absent or has the wrong type.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "util/shared_messages.h"

namespace hl {
namespace {

// Some texts are localised and some are English, so each one is compared byte for byte; a caller
// that matches on these strings depends on their exact wording.
TEST(SharedMessages, FixedTexts) {
    const struct {
        AppError error;
        const char* text;
    } cases[] = {
        {update_invalid_json_error(), "更新服务返回了无效的 JSON 数据"},
        {update_invalid_format_error(), "更新服务返回格式无效"},
        {update_invalid_filename_error(), "Update service returned an invalid package filename"},
        {backup_manifest_unsafe_path_error(), "backup hash manifest contains an unsafe path"},
        {quayline_provider_error("p1", "expected value at line 1 column 1"),
         "invalid Quayline Provider p1: expected value at line 1 column 1"},
        {invalid_launch_plan_error(), "invalid launch plan"},
        {codex_launch_error("No such file or directory (os error 2)"),
         "Codex launch failed: No such file or directory (os error 2)"},
        {process_state_poisoned_error(), "process state lock is poisoned"},
        {switched_but_launch_failed_error(app_error_message("x")), "配置已切换，但 Codex 启动失败: x"},
        // The cause's own text, whatever its kind, with nothing escaped.
        {switched_but_launch_failed_error(AppError::io_text("{} 50%")), "配置已切换，但 Codex 启动失败: {} 50%"},
    };
    for (const auto& c : cases) {
        // The kind is Message even when the wrapped cause was built with io_text.
        EXPECT_EQ(c.error.kind(), ErrorKind::Message);
        EXPECT_EQ(app_error_display(c.error), c.text);
    }
}

TEST(SharedMessages, DownloadBufferIsOneZeroedMebibyte) {
    const auto buffer = alloc_download_buffer();
    // 1048576 is 1024 × 1024 bytes.
    EXPECT_EQ(buffer.size(), 1048576u);
    EXPECT_TRUE(std::ranges::all_of(buffer, [](unsigned char b) { return b == 0; }));
}

// The alias is used only when it is a string, and an empty string is kept as it is. A missing key,
// a number, null or a non-object root all give the default alias.
TEST(SharedMessages, RuntimeAliasOrDefault) {
    EXPECT_EQ(runtime_alias_or_default(Json{{"conversationProviderAlias", ""}}), "");
    EXPECT_EQ(runtime_alias_or_default(Json{{"conversationProviderAlias", "relay"}}), "relay");
    EXPECT_EQ(runtime_alias_or_default(Json::object()), "OpenAI");
    EXPECT_EQ(runtime_alias_or_default(Json{{"conversationProviderAlias", 5}}), "OpenAI");
    EXPECT_EQ(runtime_alias_or_default(Json{{"conversationProviderAlias", nullptr}}), "OpenAI");
    EXPECT_EQ(runtime_alias_or_default(Json::array({"conversationProviderAlias"})), "OpenAI");
}

// A count is given only when "data" holds an array. An object under "data", an array at the root
// or a different key all give nullopt.
TEST(SharedMessages, CountModelsInResponse) {
    EXPECT_EQ(count_models_in_response(Json{{"data", Json::array()}}), 0u);
    EXPECT_EQ(count_models_in_response(Json{{"data", {1, 2, 3}}}), 3u);
    EXPECT_EQ(count_models_in_response(Json{{"data", Json::object()}}), std::nullopt);
    EXPECT_EQ(count_models_in_response(Json::array({1, 2})), std::nullopt);
    EXPECT_EQ(count_models_in_response(Json{{"models", Json::array()}}), std::nullopt);
}

}  // namespace
}  // namespace hl
