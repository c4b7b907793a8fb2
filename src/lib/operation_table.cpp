#include "lib/operation_table.h"

#include "backups/config_change_settle.h"
#include "engine/engine.h"
#include "engine/locked_dispatch.h"
#include "sessions/session_sync_record.h"
#include "util/app_error.h"

namespace hl {

Json run_operation(Engine& engine, std::string_view name, const Json& arguments) {
    return dispatch_operation(operation_table(), engine, name, arguments,
                              [](Engine& e) {
                                  // What can't be settled blocks only the writers it concerns, which
                                  // settle it first: a change of Codex's files, or the next sync.
                                  try {
                                      settle_unfinished_change(e.paths);
                                  } catch (const AppError&) {
                                  }
                                  try {
                                      settle_unfinished_session_sync(e.paths, SettledNotes::Keep);
                                  } catch (const AppError&) {
                                  }
                              });
}

}  // namespace hl
