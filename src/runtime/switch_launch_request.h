#pragma once
// The provider switch_provider_and_launch is asked for.

#include "providers/provider_switch_config.h"
#include "util/json.h"

namespace hl {

// As the switch reads it, but only from an object ("input must be an object"): nothing is stopped for a
// request that names no provider at all.
SwitchRequest read_switch_launch_request(const Json& input);

}  // namespace hl
