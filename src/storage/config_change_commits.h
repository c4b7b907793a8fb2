#pragma once
// A change of Codex's files that also writes the program database marks its transaction with a token,
// so that after a crash the change can be told committed (keep the files) from not committed (undo them).

#include <string>

#include <SQLiteCpp/Database.h>

namespace hl {

struct AppPaths;

// Inside the change's transaction: the token of the one change that may still need settling.
void record_config_change_commit(SQLite::Database& db, const std::string& token);

// Whether the transaction that recorded `token` committed.
bool config_change_committed(const AppPaths& paths, const std::string& token);

}  // namespace hl
