#pragma once
// Markers of one-time start-up work that belong in state.json but could not be written there, kept in
// the program database until they are. Without them, a state.json that can't be written would make
// every start do the work again (another database copy, another import over the user's later edits).

#include <optional>
#include <string>
#include <string_view>

namespace hl {

struct AppPaths;

struct PendingMarker {
    std::string marker;       // its text, as its owner writes it into state.json
    std::string write_error;  // why state.json could not take it
};

// Inserts or replaces the marker kept under `key`. Sqlite errors.
void keep_pending_marker(const AppPaths& paths, std::string_view key, std::string_view marker, std::string_view write_error);
// The marker kept under `key`, if any. Sqlite errors.
std::optional<PendingMarker> load_pending_marker(const AppPaths& paths, std::string_view key);
// Removes it once state.json holds it. Sqlite errors.
void drop_pending_marker(const AppPaths& paths, std::string_view key);

}  // namespace hl
