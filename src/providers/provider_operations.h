#pragma once
// The provider operations of the operation table.

#include "providers/provider_operation_args.h"
#include "util/json.h"

namespace hl {

class Engine;

// Read-only: optional `configDir`.
Json get_codex_state(Engine& engine, const GetCodexStateArgs& arguments);
// Locked: backup, format-keeping edit of config.toml, auth.json, library row, as one unit.
Json switch_provider(Engine& engine, const SwitchProviderArgs& arguments);
// Throws why switch_provider with these arguments would be refused before it writes anything (Codex
// would refuse the config.toml, the saved key it counts on is gone, a Codex session is open); switch-and-
// launch asks before it stops a running Codex.
void refuse_switch_before_stop(Engine& engine, const SwitchProviderArgs& arguments);
// Read-only: what a switch would do to config.toml.
Json preview_provider_switch(Engine& engine, const PreviewProviderSwitchArgs& arguments);
// Locked: the raw config.toml editor's save; a text (and key) the files hold already writes nothing
// and answers with `nothingToSave`.
Json save_provider_toml_config(Engine& engine, const SaveProviderTomlConfigArgs& arguments);
Json preview_provider_toml_save(Engine& engine, const PreviewProviderTomlSaveArgs& arguments);

// Read-only: the saved providers merged with those of config.toml.
Json list_saved_providers(Engine& engine, const ListSavedProvidersArgs& arguments);
// Locked.
Json save_provider(Engine& engine, const SaveProviderArgs& arguments);
// Locked.
Json delete_saved_provider(Engine& engine, const DeleteSavedProviderArgs& arguments);

// Read-only: the library as one JSON file text.
Json export_providers(Engine& engine, const ExportProvidersArgs& arguments);
// Locked: every provider of an import text, all or nothing.
Json import_providers(Engine& engine, const ImportProvidersArgs& arguments);
// Read-only: one request for the provider's model list on the engine's HTTP client.
Json test_provider_connection(Engine& engine, const TestProviderConnectionArgs& arguments);

}  // namespace hl
