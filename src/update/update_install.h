#pragma once
// Installing the release the update service offers: the check again, the verified download, the
// package check, the status file, and the apply step handed the rest.

#include "engine/engine_settings.h"
#include "platform/http_client.h"
#include "storage/app_paths.h"
#include "update/update_check.h"

namespace hl {

// Checks with `request` and installs the release offered. Once an update is offered every failure is
// recorded in the status file before it is returned. The version started; the caller is then to end
// the program, which the apply step waits for.
std::string download_and_apply_update(const AppPaths& paths, const HttpClient& client, const UpdateSettings& settings,
                                      const UpdateRequest& request);

}  // namespace hl
