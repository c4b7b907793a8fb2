#pragma once
// The operations of the imports from other tools.

#include "util/json.h"

namespace hl {

class Engine;

// Locked: `profilesPath` or `sourcePath`; imports the valid profiles after a copy of the program
// database and lists the others under `skipped`.
Json import_tidewell_profiles(Engine& engine, const Json& arguments);

}  // namespace hl
