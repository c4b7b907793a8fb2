#pragma once
// Markers of one-time start-up work that belong in state.json but could not be written there, kept in
// the program database until they are. Without them, a state.json that can't be written would make
// every start do the work again (another database copy, another import over the user's later edits).

#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace hl {

struct AppPaths;

struct PendingMarker {
    Json marker;
    std::string write_error;  // why state.json could not take it
};

// Inserts or replaces the marker kept under `key`. Sqlite errors.
void keep_pending_marker(const AppPaths& paths, std::string_view key, const Json& marker, std::string_view write_error);
// The marker kept under `key`, if any. Sqlite errors; Json error when the kept text does not parse.
std::optional<PendingMarker> load_pending_marker(const AppPaths& paths, std::string_view key);
// Removes it once state.json holds it. Sqlite errors.
void drop_pending_marker(const AppPaths& paths, std::string_view key);

}  // namespace hl
