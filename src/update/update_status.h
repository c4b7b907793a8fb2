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

// Written by the apply step before it puts the new program in place: still waiting, with the SHA-256
// of the program it is about to place ("newProgramSha256"), so that a start after a kill tells whether
// the new version is installed.
void write_apply_step_replacing(const std::filesystem::path& status_path, std::string_view version,
                                std::string_view new_program_sha256);

// The status of an apply step killed after the new program was in place.
inline constexpr std::string_view kUpdateInstalledInterrupted =
    "Update installed; the step that replaced the program was interrupted before it restarted Harborlite";

}  // namespace hl
