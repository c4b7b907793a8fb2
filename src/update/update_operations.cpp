/*
 * Maps the operations' arguments to an UpdateRequest and calls the check and install functions of
 * the same names. Only the install builds its own reply, with fixed flags and the started version.
 * The check returns the service's checked reply unchanged.
 */
#include "update/update_operations.h"

#include "engine/engine.h"
#include "update/update_check.h"
#include "update/update_install.h"

namespace hl {
namespace {

// A flag not sent is `allowSameVersion`.
bool check_flag(const std::optional<bool>& flag, const std::optional<bool>& same_version) {
    // For example, an unset flag with allowSameVersion true gives true, while an explicit false
    // stays false.
    return flag.value_or(same_version.value_or(false));
}

UpdateRequest check_request(const CheckOnlineUpdateArgs& arguments) {
    return {arguments.current_version, check_flag(arguments.include_current, arguments.allow_same_version),
            check_flag(arguments.allow_current_version, arguments.allow_same_version)};
}

}  // namespace

Json check_online_update(Engine& engine, const CheckOnlineUpdateArgs& arguments) {
    return check_online_update(engine.http_client, engine.update_settings, check_request(arguments));
}

Json download_and_apply_update(Engine& engine, const DownloadAndApplyUpdateArgs& arguments) {
    // An install checks with `allowCurrentVersion` for both flags.
    const bool allow_current = arguments.allow_current_version.value_or(false);
    // include_current and allow_same_version are not consulted for an install.
    const UpdateRequest request{arguments.current_version, allow_current, allow_current};
    const std::string version = download_and_apply_update(engine.paths, engine.http_client, engine.update_settings, request);
    // Built only once the apply step has been spawned, since the call throws otherwise.
    return {{"started", true},
            {"restartScheduled", true},
            {"version", version},
            {"exitRequested", true},
            {"message", "更新包已经校验，Harborlite 将关闭并自动重启"}};
}

}  // namespace hl
