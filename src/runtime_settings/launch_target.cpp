/*
 * Splits a launch target into a CLI command or a desktop application id, rejecting an empty
 * command and any id that fails the character pattern.
 */
#include "runtime_settings/launch_target.h"

#include <re2/re2.h>

#include "util/app_error.h"
#include "util/text.h"

namespace hl {

LaunchTarget parse_launch_target(std::string_view target) {
    if (target.size() >= 4 && ascii_lower(target.substr(0, 4)) == "cli:") {
        std::string command(trim_unicode(target.substr(4)));
        if (command.empty()) throw AppError::message("Codex CLI command is empty");
        return {true, std::move(command)};
    }
    // Anything without the prefix counts as an id, so a bare "codex" would match here.
    static const RE2 kApplicationId("^[A-Za-z0-9_.!]+$");
    if (!RE2::FullMatch(target, kApplicationId)) throw AppError::message("invalid Codex Desktop application id");
    return {false, std::string(target)};
}

}  // namespace hl
