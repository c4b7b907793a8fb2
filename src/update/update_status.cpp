/*
 * Builds the status record {ok, message, version, updatedAt} and writes it atomically. The
 * program's writer and the apply step's writers differ in serialisation and time precision.
 * write_apply_step_replacing adds newProgramSha256, which record_interruption compares at the next
 * start.
 */
#include "update/update_status.h"

#include "platform/files.h"
#include "platform/json_files.h"
#include "util/json.h"
#include "util/json_text.h"
#include "platform/clock.h"

namespace hl {
namespace {

Json status_record(bool ok, std::string_view message, std::string_view version, std::string updated_at) {
    return {{"ok", ok}, {"message", message}, {"version", version}, {"updatedAt", std::move(updated_at)}};
}

}  // namespace

void write_update_status(const std::filesystem::path& status_path, bool ok, std::string_view message,
                         std::string_view version) {
    write_json_atomic(status_path, status_record(ok, message, version, now_rfc3339()));
}

void write_apply_step_status(const std::filesystem::path& status_path, bool ok, std::string_view message,
                             std::string_view version) {
    // The compact text is written by write_file_atomic, unlike the pretty form that
    // write_json_atomic writes.
    write_file_atomic(status_path, json_compact(status_record(ok, message, version, now_rfc3339_with_digits(7))));
}

void write_apply_step_replacing(const std::filesystem::path& status_path, std::string_view version,
                                std::string_view new_program_sha256) {
    Json status = status_record(true, kUpdateWaitingForReplacement, version, now_rfc3339_with_digits(7));
    // Added after the common members, so readers that need only those four are unaffected.
    status["newProgramSha256"] = std::string(new_program_sha256);
    write_file_atomic(status_path, json_compact(status));
}

}  // namespace hl
