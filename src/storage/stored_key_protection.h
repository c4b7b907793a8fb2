#pragma once
// The start-up step that brings every saved provider key into the current protected form.

namespace hl {

struct AppPaths;

// A key in the older protected form that can't be read back is left as it is: protecting its stored
// text would lose the real key for good. Without a usable key file the keys stay as they are until a
// later start: the program still starts, and the operations that need a key say what is wrong with the
// file. Sqlite errors.
void protect_stored_keys(const AppPaths& paths);

}  // namespace hl
