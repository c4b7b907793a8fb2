#include "update/update_operations.h"

#include "engine/engine.h"
#include "update/update_check.h"
#include "update/update_install.h"
#include "util/json_fields.h"

namespace hl {
namespace {

bool true_flag(const Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

// `currentVersion` when it is text; each flag as given (true only as the boolean), else as
// `allowSameVersion`.
UpdateRequest check_request(const Json& arguments) {
    const Json* same_version = member(arguments, "allowSameVersion");
    const auto flag = [&](std::string_view key) {
        const Json* value = member(arguments, key);
        return true_flag(value != nullptr ? value : same_version);
    };
    return {string_member(arguments, "currentVersion"), flag("includeCurrent"), flag("allowCurrentVersion")};
}

}  // namespace

Json check_online_update(Engine& engine, const CheckOnlineUpdateArgs& arguments) {
    return check_online_update(engine.http_client, engine.update_settings, check_request(arguments.raw));
}

Json download_and_apply_update(Engine& engine, const DownloadAndApplyUpdateArgs& arguments) {
    // An install checks with `allowCurrentVersion` for both flags.
    const bool allow_current = arguments.allow_current_version.value_or(false);
    const UpdateRequest request{arguments.current_version, allow_current, allow_current};
    const std::string version = download_and_apply_update(engine.paths, engine.http_client, engine.update_settings, request);
    return {{"started", true},
            {"restartScheduled", true},
            {"version", version},
            {"exitRequested", true},
            {"message", "更新包已经校验，Harborlite 将关闭并自动重启"}};
}

}  // namespace hl
