#pragma once
// A program database found empty at a start (a file of no bytes, or one with no tables): the provider
// library it should hold is not there. The start notes it beside the database, and the diagnostics
// name the file and its copies in backups/database/ until the library holds a provider again.

#include <optional>
#include <string>

namespace hl {

struct AppPaths;

// Notes that zereze.db held nothing at this start. Io errors.
void note_empty_database(const AppPaths& paths);

// What the diagnostics say while the note stands and the library holds no provider: the file, when it
// was found empty, and where its copies are with how to bring one back. Reads only.
std::optional<std::string> empty_database_problem(const AppPaths& paths);

// Removes the note once the library holds a provider again (a copy put back, or providers saved anew).
void forget_empty_database_note_when_refilled(const AppPaths& paths);

}  // namespace hl
