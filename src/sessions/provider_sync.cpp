#include "sessions/provider_sync.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <span>


#include <fmt/core.h>
#include <fmt/ranges.h>

#include <SQLiteCpp/Statement.h>

#include "backups/backup_manifest.h"
#include "backups/backup_restore.h"
#include "backups/create_backup.h"
#include "storage/app_paths.h"
#include "platform/system_paths.h"
#include "sessions/provider_sync_lock.h"
#include "sessions/rollout_rewrite.h"
#include "sessions/session_project.h"
#include "sessions/session_scan.h"
#include "sessions/session_sync_record.h"
#include "sessions/thread_writer_locks.h"
#include "storage/app_db.h"
#include "util/app_error.h"
#include "util/path_names.h"
#include "util/path_text.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/regular_file.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxTargetBytes = 256;

constexpr std::string_view kOpenInCodex = "session {} is open in Codex and was left as it was; try again once it is closed";

// `head` (an UPDATE or a SELECT COUNT over threads) limited to the selected rows whose provider is not
// `target` yet; the sum of what `step` gives for each statement run.
template <class Step>
long long for_selected_rows(SQLite::Database& db, const std::string& head, const std::string& target,
                            const SessionSelection& selection, Step step) {
    if (selection.every_session) {
        SQLite::Statement statement(
            db, head + " WHERE COALESCE(model_provider,'')<>?1 AND id NOT IN (SELECT value FROM json_each(?2))");
        statement.bind(1, target);
        statement.bind(2, Json(selection.excluded).dump());
        return step(statement);
    }
    long long total = 0;
    SQLite::Statement statement(db, head + " WHERE id=?2 AND COALESCE(model_provider,'')<>?1");
    statement.bind(1, target);
    for (const std::string& id : selection.ids) {
        if (selection.excluded.contains(id)) continue;
        statement.bind(2, id);
        total += step(statement);
        statement.reset();
    }
    return total;
}

long long run_update(SQLite::Database& db, const std::string& target, const SessionSelection& selection) {
    return for_selected_rows(db, "UPDATE threads SET model_provider=?1", target, selection,
                             [](SQLite::Statement& statement) -> long long { return statement.exec(); });
}

// The selected threads a running Codex is writing: during a turn it holds an exclusive flock on
// <codex home>/thread-writer-locks/<id>.lock and keeps appending to the rollout file it has open, so a
// file replaced under it would lose that turn for good.
std::set<std::string> live_thread_ids(const fs::path& codex_home, const std::vector<ThreadRollout>& threads) {
    std::set<std::string> live;
    for (const ThreadRollout& thread : threads) {
        if (thread.id && thread_is_being_written(codex_home, *thread.id)) live.insert(*thread.id);
    }
    return live;
}

// The rows a sync is about to change, with the provider each holds now.
std::vector<SyncedDatabase> plan_rows(const std::vector<fs::path>& databases, const std::string& target,
                                      const SessionSelection& selection) {
    std::vector<SyncedDatabase> planned;
    for (const fs::path& path : databases) {
        SyncedDatabase& database = planned.emplace_back(SyncedDatabase{path, {}});
        SQLite::Database db = open_codex_database(path);
        if (!read_table_columns(db, "threads").contains("model_provider")) continue;
        sqlite_call([&] {
            return for_selected_rows(db, "SELECT id, model_provider FROM threads", target, selection,
                                     [&](SQLite::Statement& statement) -> long long {
                                         while (statement.executeStep()) {
                                             const SQLite::Column found = statement.getColumn(1);
                                             database.rows.push_back(
                                                 {statement.getColumn(0).getString(),
                                                  found.isNull() ? std::nullopt
                                                                 : std::optional<std::string>(found.getString())});
                                         }
                                         return 0;
                                     });
        });
    }
    return planned;
}

// Each rollout to rewrite with its thread and the hash of the copy the snapshot took of it. The paths
// are moved out of `rollouts` (the snapshot's list, done with) and the threads out of `files`, in the
// same order: ten thousand paths are held once.
std::vector<SyncedRollout> plan_rollouts(std::span<std::string> rollouts, std::span<RolloutFile> files,
                                         const BackupRecord& snapshot) {
    std::map<std::string_view, const std::string*> hashes;
    for (const ExternalCopy& copy : snapshot.external_files) {
        if (const auto hash = snapshot.file_hashes.find(copy.backup); hash != snapshot.file_hashes.end())
            hashes.emplace(copy.source, &hash->second);
    }
    std::vector<SyncedRollout> planned;
    planned.reserve(rollouts.size());
    for (std::size_t index = 0; index < rollouts.size(); ++index) {
        SyncedRollout& rollout = planned.emplace_back(
            SyncedRollout{std::move(rollouts[index]), std::move(files[index].thread), std::nullopt});
        if (const auto hash = hashes.find(rollout.path); hash != hashes.end()) rollout.sha256 = *hash->second;
    }
    return planned;
}

// One database in its own transaction; the rows changed. A database without threads.model_provider is
// left as it is, without ever asking for its write lock. The transaction is deferred and its first
// statement is the UPDATE, so the write lock is taken (waiting out Codex's own writes) at that UPDATE.
long long update_database(const fs::path& path, const std::string& target, const SessionSelection& selection) {
    SQLite::Database db = open_codex_database(path);
    if (!read_table_columns(db, "threads").contains("model_provider")) return 0;
    ScopedTransaction transaction(db, ScopedTransaction::Start::Deferred);
    const long long changed = sqlite_call([&] { return run_update(db, target, selection); });
    transaction.commit();
    return changed;
}

// The selected threads whose row names another provider, in every database.
std::set<std::string> ids_of_rows_to_change(const std::vector<fs::path>& databases, const std::string& target,
                                            const SessionSelection& selection) {
    std::set<std::string> ids;
    for (const fs::path& path : databases) {
        SQLite::Database db = open_codex_database(path);
        if (!read_table_columns(db, "threads").contains("model_provider")) continue;
        sqlite_call([&] {
            return for_selected_rows(db, "SELECT id FROM threads", target, selection,
                                     [&](SQLite::Statement& statement) -> long long {
                                         while (statement.executeStep()) ids.insert(statement.getColumn(0).getString());
                                         return 0;
                                     });
        });
    }
    return ids;
}

// Threads whose locks are held at once, at most: each is an open descriptor.
constexpr std::size_t kThreadsPerLockGroup = 256;

// What the rollback of a failed sync left as the sync made it, and the threads whose rollout that is.
struct KeptBySync {
    std::vector<std::string> notes;
    std::set<std::string> threads;
};

// Puts back from the snapshot each rollout the failed sync replaced, under its thread's lock and only
// where the file still holds the bytes the rewrite left: Codex takes a lock as soon as it is let go and
// appends a turn, which a copy from the snapshot would then write over. The files from `held_from` on
// are the failing batch's, whose locks the caller still holds; the earlier batches' locks are taken
// again, a group at a time. Io errors of a copy back.
KeptBySync put_back_replaced_rollouts(const AppPaths& paths, const SessionSyncPlan& plan, const BackupRecord& snapshot,
                                      std::span<const RewrittenRollout> replaced, std::size_t held_from) {
    std::map<std::string_view, const ExternalCopy*> copies;
    for (const ExternalCopy& copy : snapshot.external_files) copies.emplace(copy.source, &copy);
    std::map<std::string_view, const std::string*> threads;
    for (const SyncedRollout& rollout : plan.rollouts)
        if (rollout.thread) threads.emplace(rollout.path, &*rollout.thread);
    KeptBySync kept;
    std::set<std::string_view> taken;  // the threads whose lock the group holds
    std::set<std::string_view> open_in_codex;
    const auto put_back = [&](const RewrittenRollout& rollout, ThreadWriterLocks* locks) {
        const auto thread = threads.find(rollout.path);
        const std::string* id = thread == threads.end() ? nullptr : thread->second;
        if (id != nullptr && open_in_codex.contains(*id)) return;
        if (locks != nullptr && id != nullptr && !taken.contains(*id)) {
            if (!locks->take(*id)) {
                kept.notes.push_back(fmt::format("session {} is open in Codex; its rollout files are kept as the "
                                                 "sync left them",
                                                 *id));
                kept.threads.insert(*id);
                open_in_codex.insert(*id);
                return;
            }
            taken.insert(*id);
        }
        const auto copy = copies.find(rollout.path);
        const bool ours = copy != copies.end() && sha256_file_hex(rollout.path) == rollout.sha256;
        // Codex may have appended between the snapshot and the lock: the rewrite carried those turns
        // over, and the snapshot's older copy would lose them.
        const auto snapshot_copy = ours ? platform::identity_at(paths.backups_dir / snapshot.id / copy->second->backup)
                                        : std::nullopt;
        const bool current = snapshot_copy && snapshot_copy->size == rollout.replaced_size;
        if (!ours || !current) {
            kept.notes.push_back(copy == copies.end()
                                     ? "rollout file without a copy in the snapshot; kept as the sync left it: " +
                                           path_text(rollout.path)
                                 : !ours ? "rollout file changed after the sync failed; kept as it is: " +
                                               path_text(rollout.path)
                                         : "rollout file Codex wrote to after the snapshot was taken; kept as the "
                                           "sync left it, with Codex's turns: " +
                                               path_text(rollout.path));
            if (id != nullptr) kept.threads.insert(*id);
            return;
        }
        BackupRecord one;
        one.id = snapshot.id;
        one.external_files.push_back(*copy->second);
        restore_external_files(paths.backups_dir, one, paths.waits.copy_busy);
    };
    for (const RewrittenRollout& rollout : replaced.subspan(held_from)) put_back(rollout, nullptr);
    const std::span<const RewrittenRollout> earlier = replaced.first(held_from);
    for (std::size_t begin = 0; begin < earlier.size(); begin += kThreadsPerLockGroup) {
        ThreadWriterLocks locks(plan.codex_home);
        taken.clear();
        for (const RewrittenRollout& rollout : earlier.subspan(begin, std::min(kThreadsPerLockGroup, earlier.size() - begin)))
            put_back(rollout, &locks);
    }
    return kept;
}

}  // namespace

void check_target_provider(std::string_view target) {
    if (target.empty()) throw AppError::message("target provider is required");
    if (target.size() > kMaxTargetBytes) {
        throw AppError::message(fmt::format("target provider is longer than {} bytes", kMaxTargetBytes));
    }
    for (const char c : target) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            throw AppError::message("target provider must not contain control characters");
        }
    }
}

RolloutPaths collect_rollout_paths(const std::vector<ThreadRollout>& threads, const fs::path& codex_home) {
    RolloutPaths result;
    const fs::path home = platform::final_path(codex_home).value_or(codex_home);
    for (const ThreadRollout& thread : threads) {
        if (!thread.rollout_path) continue;
        const std::string& text = *thread.rollout_path;
        const fs::path path(text);
        if (text.empty() || !exists_at(path)) continue;  // a missing file has nothing to rewrite
        const auto resolved = platform::final_path(path);
        if (!resolved || !is_regular_file_at(*resolved) || !path_lies_under(*resolved, home)) {
            result.refused.push_back(
                fmt::format("rollout file left alone, not a regular file inside the Codex home: {}", text));
            if (thread.id) result.refused_threads.insert(*thread.id);
            continue;
        }
        const std::string& own = resolved->native();
        result.files.push_back({own, text == own ? std::string() : text, thread.id});
    }
    std::vector<RolloutFile>& files = result.files;
    std::stable_sort(files.begin(), files.end(), [](const RolloutFile& left, const RolloutFile& right) {
        return resolved_path_text_less(left.path, right.path);
    });
    // Each file once. The result names a file as Codex recorded it: its own path when a record says
    // so, else the first record's text.
    auto kept = files.begin();
    for (auto next = files.begin(); next != files.end();) {
        RolloutFile merged = std::move(*next);
        for (++next; next != files.end() && next->path == merged.path; ++next) {
            if (next->recorded.empty()) merged.recorded.clear();
            if (!merged.thread) merged.thread = std::move(next->thread);
        }
        *kept++ = std::move(merged);
    }
    files.erase(kept, files.end());
    return result;
}

namespace {

// The sessions the sync may change: the selected ones, less those Codex has open and those whose file
// is left alone (each named in `errors`), with the rollout files it may rewrite.
struct SessionsToChange {
    SessionSelection selection;
    RolloutPaths rollouts;
};

SessionsToChange choose_sessions_to_change(const AppPaths& paths, const fs::path& codex_home, const SessionSelection& selection,
                                           std::vector<std::string>& errors) {
    ThreadRolloutScan scan = scan_thread_rollouts(paths, codex_home);
    if (!scan.errors.empty()) throw AppError::message(fmt::format("session scan failed: {}", fmt::join(scan.errors, "; ")));
    if (!selection.every_session) {
        std::erase_if(scan.threads,
                      [&](const ThreadRollout& thread) { return !thread.id || !selection.ids.contains(*thread.id); });
    }
    // A live thread keeps both its row and its file as they are, so the two stay in agreement.
    SessionSelection to_change = selection;
    to_change.excluded = live_thread_ids(codex_home, scan.threads);
    std::erase_if(scan.threads, [&](const ThreadRollout& thread) { return thread.id && to_change.excluded.contains(*thread.id); });
    RolloutPaths rollouts = collect_rollout_paths(scan.threads, codex_home);
    scan = {};
    std::move(rollouts.refused.begin(), rollouts.refused.end(), std::back_inserter(errors));
    for (const std::string& id : to_change.excluded) errors.push_back(fmt::format(kOpenInCodex, id));
    // A session whose file is left alone keeps its row too, so the two stay in agreement.
    to_change.excluded.merge(rollouts.refused_threads);
    return {std::move(to_change), std::move(rollouts)};
}

// How far the writes got: a rollback puts back what they replaced.
struct SyncWrites {
    long long changed_rows = 0;
    std::vector<RewrittenRollout> replaced;
    // The batch's locks stay held until a rollback has put that batch's files back.
    std::optional<ThreadWriterLocks> locks;
    std::size_t batch_from = 0;  // where the batch's files begin in `replaced`
};

// Changes the rows and rewrites the rollouts, thread by thread (`work`: each thread with the indexes of
// its rollouts in the plan), in groups of threads whose locks are held meanwhile.
void write_in_lock_groups(const fs::path& codex_home, const std::string& target, const std::vector<fs::path>& databases,
                          const SessionSyncPlan& plan, const std::map<std::string, std::vector<std::size_t>>& work,
                          SyncWrites& writes, std::vector<std::string>& errors) {
    for (auto next = work.begin(); next != work.end();) {
        // Each thread's lock is held while its row and its rollout change, so a Codex that opens
        // it meanwhile refuses it rather than writing beside the rewrite.
        writes.locks.emplace(codex_home);
        writes.batch_from = writes.replaced.size();
        SessionSelection group{false, {}, {}};
        std::vector<fs::path> files;
        for (std::size_t taken = 0; next != work.end() && taken < kThreadsPerLockGroup; ++next, ++taken) {
            const auto& [id, indexes] = *next;
            if (!writes.locks->take(id)) {
                errors.push_back(fmt::format(kOpenInCodex, id));
                continue;
            }
            if (!id.empty()) group.ids.insert(id);
            for (const std::size_t index : indexes) files.emplace_back(plan.rollouts[index].path);
        }
        if (!group.ids.empty())
            for (const fs::path& database : databases) writes.changed_rows += update_database(database, target, group);
        rewrite_rollout_files(files, target, writes.replaced);
    }
    writes.locks.reset();
}

// After a failed write: puts back what the sync replaced and throws the failure, saying how far the
// rollback got.
[[noreturn]] void roll_back_failed_sync(const AppPaths& paths, const SessionSyncPlan& plan, const BackupRecord& snapshot,
                                        SyncWrites& writes, SessionSyncRecord& record, const AppError& failure) {
    KeptBySync kept;
    try {
        // Files before rows: a row stays with its file where the file is kept as the sync left it.
        kept = put_back_replaced_rollouts(paths, plan, snapshot, writes.replaced, writes.batch_from);
        put_back_synced_rows(plan, kept.threads);
    } catch (const AppError& rollback) {
        // The record stays: the next start finishes the sync where its rows and files still hold
        // what it left.
        throw AppError::message(fmt::format("session sync failed: {}; it could not be rolled back ({}) and is "
                                            "settled at a later start",
                                            failure.text(), rollback.text()));
    }
    writes.locks.reset();
    const std::string left =
        kept.notes.empty() ? std::string() : fmt::format("; left as the sync made them: {}", fmt::join(kept.notes, "; "));
    try {
        record.finish();
    } catch (const AppError& record_kept) {
        // A record left behind is finished forward at the next start: the answer says so.
        throw AppError::message(fmt::format("session sync failed and was rolled back: {}{}; its record could not "
                                            "be removed ({}), so the sync is settled at a later start",
                                            failure.text(), left, record_kept.text()));
    }
    throw AppError::message(fmt::format("session sync failed and was rolled back: {}{}", failure.text(), left));
}

// The files the sync rewrote, by the names the result gives (`recorded`: where Codex recorded a file by
// another path than its own).
std::vector<std::string> changed_file_names(std::vector<RewrittenRollout>& replaced,
                                            const std::map<std::string_view, std::string>& recorded) {
    std::vector<std::string> changed_files;
    changed_files.reserve(replaced.size());
    for (RewrittenRollout& rollout : replaced) {
        const auto text = recorded.find(rollout.path);
        changed_files.push_back(text == recorded.end() ? std::move(rollout.path) : text->second);
    }
    return changed_files;
}

}  // namespace

SyncResult sync_session_providers(const AppPaths& paths, const fs::path& codex_home, const std::string& target,
                            const SessionSelection& selection) {
    const ProviderSyncLock lock = acquire_provider_sync_lock(codex_home / kProviderSyncLockFile);
    std::vector<std::string> errors = settle_unfinished_session_sync(paths, SettledNotes::Answer);
    SessionsToChange sessions = choose_sessions_to_change(paths, codex_home, selection, errors);
    const SessionSelection& to_change = sessions.selection;
    RolloutPaths& rollouts = sessions.rollouts;
    const std::vector<fs::path> databases = find_codex_state_databases(paths, codex_home);

    // Only the files the rewrite will change go into the snapshot: a re-run after a sync copies no
    // rollout at all, where copying every session's log would cost as much as the first run.
    std::erase_if(rollouts.files,
                  [&](const RolloutFile& file) { return !rollout_file_needs_rewrite(file.path, target); });
    std::set<std::string> row_ids = ids_of_rows_to_change(databases, target, to_change);
    // A sync with nothing to change takes no backup, so it never prunes an older one out.
    if (rollouts.files.empty() && row_ids.empty()) return {0, {}, std::move(errors)};
    // The snapshot's list holds the rollouts to rewrite after the databases; they move on into the
    // plan, and the rewrite reads them from there: ten thousand paths are held once, not twice.
    std::vector<std::string> externals;
    externals.reserve(databases.size() + rollouts.files.size());
    for (const fs::path& database : databases) externals.push_back(database.native());
    for (RolloutFile& file : rollouts.files) externals.push_back(std::move(file.path));
    const std::span<std::string> rollouts_to_rewrite = std::span<std::string>(externals).subspan(databases.size());
    // Each thread with its row to change and the rollouts it names first, by index into that list.
    std::map<std::string, std::vector<std::size_t>> work;
    while (!row_ids.empty()) work.try_emplace(std::move(row_ids.extract(row_ids.begin()).value()));
    for (std::size_t index = 0; index < rollouts.files.size(); ++index)
        work[rollouts.files[index].thread.value_or(std::string())].push_back(index);
    BackupRecord snapshot = create_backup(paths, codex_home, "session-provider-sync", externals, true);
    SessionSyncPlan plan{codex_home, snapshot.id, target, plan_rows(databases, target, to_change),
                         plan_rollouts(rollouts_to_rewrite, rollouts.files, snapshot)};
    externals = {};
    // The names the result gives, where Codex recorded a file by another path than its own.
    std::map<std::string_view, std::string> recorded;
    for (std::size_t index = 0; index < plan.rollouts.size(); ++index) {
        if (!rollouts.files[index].recorded.empty())
            recorded.emplace(plan.rollouts[index].path, std::move(rollouts.files[index].recorded));
    }
    rollouts = {};
    snapshot.file_hashes = {};  // a rollback reads the record's external files, never its hashes
    // The databases go back row by row, so a thread Codex added or changed meanwhile stays; only the
    // rollouts the sync replaced are put back from the snapshot.
    std::erase_if(snapshot.external_files, [&](const ExternalCopy& copy) {
        return std::any_of(databases.begin(), databases.end(),
                           [&](const fs::path& database) { return database.native() == copy.source; });
    });

    SessionSyncRecord record(paths, plan);
    SyncWrites writes;
    try {
        write_in_lock_groups(codex_home, target, databases, plan, work, writes, errors);
    } catch (const AppError& failure) {
        roll_back_failed_sync(paths, plan, snapshot, writes, record, failure);
    }
    std::vector<std::string> changed_files = changed_file_names(writes.replaced, recorded);
    try {
        record.finish();
    } catch (const AppError& kept) {
        throw AppError::message(fmt::format("session sync is complete, but its record could not be removed ({}); "
                                            "it is settled at a later start",
                                            kept.text()));
    }
    return {writes.changed_rows, std::move(changed_files), std::move(errors)};
}

}  // namespace hl
