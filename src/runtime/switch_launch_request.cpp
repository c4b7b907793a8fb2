/*
 * Requires the switch-and-launch input to be a JSON object, then reads it as any provider switch
 * request.
 */
#include "runtime/switch_launch_request.h"

#include "providers/provider_wire.h"
#include "util/app_error.h"

namespace hl {

SwitchRequest read_switch_launch_request(const Json& input) {
    if (!input.is_object()) throw AppError::message("input must be an object");
    return read_switch_request(input);
}

}  // namespace hl
