#pragma once
// The online update's operations.

#include "update/update_operation_args.h"
#include "util/json.h"

namespace hl {

class Engine;

// Read-only: the update service's checked answer.
Json check_online_update(Engine& engine, const CheckOnlineUpdateArgs& arguments);
// Locked: downloads, verifies and hands the offered release to the apply step; asks for the exit.
Json download_and_apply_update(Engine& engine, const DownloadAndApplyUpdateArgs& arguments);

}  // namespace hl
