#pragma once
// The status file of the last update attempt, install-status.json: {ok, message, version, updatedAt}.

#include <filesystem>
#include <string_view>

namespace hl {

// Pretty JSON with a microsecond UTC time, written atomically; the Io error on failure.
void write_update_status(const std::filesystem::path& status_path, bool ok, std::string_view message,
                         std::string_view version);

// The apply step's form of the same record: compact JSON, a seven-digit fraction of a second.
void write_apply_step_status(const std::filesystem::path& status_path, bool ok, std::string_view message,
                             std::string_view version);

}  // namespace hl
