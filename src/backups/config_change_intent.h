#pragma once
// Codex reads config.toml and auth.json as a pair: a new config.toml with the old auth.json sends one
// provider's key to another provider's host. Each file is replaced atomically, but a crash between the
// two replacements (or between them and the database commit) would leave such a mix, so a change of
// the pair is recorded durably before its first file is replaced and settled after a crash.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backups/config_change_record.h"
#include "util/app_error.h"

namespace hl {

struct AppPaths;

// The record of one change in progress, written durably on construction. finish() removes it once the
// change is complete or wholly undone; a record left behind is settled by settle_unfinished_change.
class ConfigChangeIntent {
public:
    ConfigChangeIntent(const AppPaths& paths, const ConfigChange& change);
    ConfigChangeIntent(const ConfigChangeIntent&) = delete;
    ConfigChangeIntent& operator=(const ConfigChangeIntent&) = delete;

    // The record goes. A failure to remove it is dropped where the record left behind is settled as done
    // (committed, or every file holding what the change left); for a change with files it does not list,
    // which a settle undoes, it is the error, saying so.
    void finish();
    // After a failed change: settles it at once (the writer has usually put the files back already, and
    // then only the record goes). Gives why it could not, while the record waits for a later start.
    [[nodiscard]] std::optional<std::string> abandon() noexcept;
    // Whether the last settle found the change done (every file in place, or committed).
    bool found_done() const { return found_done_; }
    // The failure of the change, saying where the files stand when they could not be put back yet.
    [[nodiscard]] AppError failed(const AppError& failure) noexcept;
    // After a failed change that could not be settled yet, with auth.json taken away for it: where what
    // auth.json held is, and when it comes back ("; auth.json stays out until then, ..."); "" otherwise.
    std::string auth_left_out() const;

private:
    const AppPaths& paths_;
    std::filesystem::path record_path_;
    std::filesystem::path codex_home_;
    std::string operation_;
    bool all_files_listed_ = true;
    bool auth_absent_between_ = false;
    std::string snapshot_id_;
    bool found_done_ = false;
};

// A failure after a change is complete (reading its answer, pruning backups): it says the change stands,
// "the provider switch is complete, but {text}".
AppError failure_after_complete_change(std::string_view operation, const AppError& failure);

// Start-up: settles what a crash left (failures are dropped, the next mutating operation tries again)
// and removes the temporary files of interrupted writes beside the Codex home's managed files.
void tidy_after_start(const AppPaths& paths);

}  // namespace hl
