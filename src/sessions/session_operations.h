#pragma once
// The operations of the sessions view.

#include "sessions/session_operation_args.h"
#include "util/json.h"

namespace hl {

class Engine;

// Read-only: every thread (newest 500 per database) grouped by project, flagged against an optional
// `targetProvider`. Arguments `configDir`, `targetProvider`.
Json get_session_sync_status(Engine& engine, const GetSessionSyncStatusArgs& arguments);

// Every session to `targetProvider`, or to the provider config.toml names. Arguments `configDir`,
// `targetProvider`.
Json sync_sessions_provider(Engine& engine, const SyncSessionsProviderArgs& arguments);

// The sessions of `sessionIds` only; arguments under `input`, or the arguments themselves.
Json sync_selected_sessions_provider(Engine& engine, const SyncSelectedSessionsProviderArgs& arguments);

}  // namespace hl
