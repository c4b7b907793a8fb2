#pragma once
// Where the program keeps its own data, and which Codex home an operation works on.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace hl {

namespace fs = std::filesystem;

// How long the program's storage waits on a database that another connection holds.
struct StorageWaits {
    // SQLite's busy wait, on the program's own database and on Codex's.
    std::chrono::milliseconds sqlite_busy{10'000};
    // A database copy that makes no progress because another program keeps the source locked.
    std::chrono::milliseconds copy_busy{5'000};
};

struct AppPaths {
    fs::path data_dir;
    fs::path db_path;
    fs::path backups_dir;
    fs::path state_path;
    fs::path updates_dir;
    fs::path update_status_path;
    fs::path default_codex_home;
    StorageWaits waits;

    // Creates data_dir, backups_dir and updates_dir (mode 0700 for the backups directory).
    static AppPaths create(fs::path data_dir, fs::path default_codex_home);
};

// Removes the temporary files a writer of state.json killed mid-write left beside it. Only at start,
// under the instance lock, when no writer of it runs; failures are ignored.
void remove_state_file_temporaries(const AppPaths& paths);

// The data directory and the default Codex home as storage/default_places.h chooses them, with the
// legacy carry-over.
AppPaths resolve_app_paths();

// Entries of `legacy_dir` (the older "runtime" directory beside the executable) that the data directory
// lacks are copied in, each whole or not at all. Nothing here fails: start-up goes on whatever happens,
// and an entry that could not be copied is tried again at the next start.
void carry_over_legacy_runtime_dir(const fs::path& legacy_dir, const fs::path& data_dir);

// Copies one file or tree, never following or copying links.
void copy_legacy_runtime_dir(const fs::path& source, const fs::path& target);

// Every "%NAME%" and then every "${NAME}" replaced by the variable's value, variable by variable in the
// order of the process environment.
std::string expand_environment_references(std::string text);

// The Codex home `config_dir` names (expanded, else the default), made canonical when it exists;
// nothing is created: the home of a read. "configDir must not contain a NUL character" for a text
// holding one.
fs::path codex_home_path(const AppPaths& paths, std::optional<std::string_view> config_dir);

// The Codex home of an operation that writes there: codex_home_path, created (mode 0700) when missing,
// then made canonical when possible.
fs::path resolve_codex_home(const AppPaths& paths, std::optional<std::string_view> config_dir);


}  // namespace hl
