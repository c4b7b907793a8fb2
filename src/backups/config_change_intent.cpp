#include "backups/config_change_intent.h"

#include <fmt/core.h>

#include "backups/backup_store.h"
#include "backups/config_change_notes.h"
#include "backups/config_change_settle.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/path_text.h"

namespace hl {

ConfigChangeIntent::ConfigChangeIntent(const AppPaths& paths, const ConfigChange& change)
    : paths_(paths), record_path_(change_record_path(paths)) {
    // One that earlier operations could not settle blocks the changes of Codex's files, and only them;
    // whatever stands in its place that is no record (a link to nothing included) is set aside first.
    settle_unfinished_change(paths);
    write_change_record(paths, change);
    codex_home_ = change.codex_home;
    operation_ = change.operation;
    all_files_listed_ = change.all_files_listed;
    auth_absent_between_ = change.auth_absent_between;
    snapshot_id_ = change.snapshot_id;
}

void ConfigChangeIntent::finish() {
    try {
        remove_file_durably(record_path_);
    } catch (const AppError& failure) {
        if (all_files_listed_) return;
        if (!exists_at(record_path_)) return;  // gone; only the flush of its folder failed
        throw AppError(failure.kind(), fmt::format("{}; the {} is undone at the next start", failure.text(), change_title(operation_)));
    }
    // A change of the home that finished since supersedes what an earlier settle noted there.
    drop_answered_change_notes(paths_, codex_home_);
}

std::optional<std::string> ConfigChangeIntent::abandon() noexcept {
    try {
        settle_recorded_change(paths_, found_done_);
    } catch (const AppError& failure) {
        return failure.text();
    } catch (...) {
        return std::string("the change could not be settled");
    }
    return std::nullopt;
}

AppError ConfigChangeIntent::failed(const AppError& failure) noexcept {
    const std::optional<std::string> problem = abandon();
    // The step that failed came after the last file was in place: the change stands.
    if (found_done_) return failure_after_complete_change(operation_, failure);
    if (!problem) return failure;
    return AppError(failure.kind(), fmt::format("{}; {}{}", failure.text(), *problem, auth_left_out()));
}

std::string ConfigChangeIntent::auth_left_out() const {
    // A moment the pair's order allows, with no credential for Codex to send until the settle.
    if (!auth_absent_between_ || exists_at(codex_home_ / "auth.json")) return "";
    return fmt::format("; auth.json stays out until then, so Codex sends no key and has no ChatGPT login: what it held (a key, "
                       "a login) is kept, protected, in the snapshot {} and is put back at the next start",
                       path_text(paths_.backups_dir / snapshot_id_));
}

AppError failure_after_complete_change(std::string_view operation, const AppError& failure) {
    return AppError(failure.kind(), fmt::format("the {} is complete, but {}", change_title(operation), failure.text()));
}

void tidy_after_start(const AppPaths& paths) {
    try {
        settle_unfinished_change(paths);
    } catch (const AppError&) {
        // The record stays; the next mutating operation settles it or reports why it can't.
    }
    try {
        remove_interrupted_backup_work(paths);
    } catch (const AppError&) {
    }
    remove_temporaries_beside_managed_files(paths.default_codex_home);
    remove_stale_temporary_files(paths.data_dir, kChangeRecordName);
    remove_stale_temporary_files(paths.data_dir, kChangeNotesName);
}

}  // namespace hl
