#pragma once
// The operations of the imports from other tools.

#include "imports/import_operation_args.h"
#include "util/json.h"

namespace hl {

class Engine;

// Locked: `profilesPath` or `sourcePath`; imports the valid profiles after a copy of the program
// database and lists the others under `skipped`.
Json import_tidewell_profiles(Engine& engine, const ImportTidewellProfilesArgs& arguments);

// Locked: `bytes` or `dbPath`, `configDir`; the tool's Codex providers, MCP servers and skills in one
// transaction of the program database.
Json import_quayline_database(Engine& engine, const ImportQuaylineDatabaseArgs& arguments);
// Locked: `bytes` or `dbPath`; the tool's Codex providers through import_providers.
Json import_quayline_codex_providers(Engine& engine, const ImportQuaylineCodexProvidersArgs& arguments);

}  // namespace hl
