#pragma once
// The status file of the last update attempt, install-status.json: {ok, message, version, updatedAt}.

#include <filesystem>
#include <string_view>

namespace hl {

// The status while a checked package waits for the apply step.
inline constexpr std::string_view kUpdateWaitingForReplacement = "更新包已验证，等待替换";

// Pretty JSON with a microsecond UTC time, written atomically; the Io error on failure.
void write_update_status(const std::filesystem::path& status_path, bool ok, std::string_view message,
                         std::string_view version);

// The apply step's form of the same record: compact JSON, a seven-digit fraction of a second.
void write_apply_step_status(const std::filesystem::path& status_path, bool ok, std::string_view message,
                             std::string_view version);

}  // namespace hl
