#pragma once
// Installing the release the update service offers: the check again, the verified download, the
// package check, the status file, and the apply step handed the rest.

#include "engine/engine_settings.h"
#include "platform/http_client.h"
#include "storage/app_paths.h"
#include "util/json.h"

namespace hl {

// Arguments `currentVersion` and `allowCurrentVersion`. Once an update is offered every failure is
// recorded in the status file before it is returned. The result asks the caller to end the program
// ({started, restartScheduled, version, exitRequested, message}); the apply step waits for that.
Json download_and_apply_update(const AppPaths& paths, const HttpClient& client, const UpdateSettings& settings,
                               const Json& arguments);

}  // namespace hl
