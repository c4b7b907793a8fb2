/*
 * Keeps a durable on-disk record of a provider sync, so an interrupted sync can be finished or set
 * aside later. SessionSyncRecord's constructor writes the plan atomically: for each database, the
 * rows with the provider found there, and for each rollout, its thread and hash. finish() removes
 * that record durably. settle_unfinished_session_sync reads any leftover record and completes the
 * rows and rollouts that still hold what the plan found; it then removes the record or keeps only
 * its notes. read_record and shape_problem decide which files count as records.
 * put_back_synced_rows reverses row changes for every id not in `kept`.
 */
#include "sessions/session_sync_record.h"
#include "sessions/thread_writer_locks.h"

#include <algorithm>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include <SQLiteCpp/Statement.h>

#include "platform/durable_files.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "sessions/rollout_rewrite.h"
#include "sessions/session_scan.h"
#include "storage/app_db.h"
#include "storage/app_paths.h"
#include "storage/set_aside_records.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "util/json_text.h"
#include "util/path_text.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

// The record lives directly in the data folder, under this one fixed name.
constexpr std::string_view kRecordName = "pending-session-sync.json";

fs::path record_path(const AppPaths& paths) { return paths.data_dir / kRecordName; }

// Absent becomes JSON null, which shape_problem accepts and settling matches with `IS NULL`.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Hands `take` the record's text an element at a time: the whole as one JSON tree would hold each of
// ten thousand rollouts several times over (the tree, then its text).
template <class Take>
void plan_pieces(const SessionSyncPlan& plan, Take take) {
    // The first element follows a newline and later ones ",\n", so two rows give "[\n{…},\n{…}]".
    const auto element = [&](bool first, const Json& value) {
        take(first ? "\n" : ",\n");
        take(json_compact(value));
    };
    take("{\"configDir\":");
    take(json_compact(Json(path_text(plan.codex_home))));
    take(",\n\"databases\":[");
    for (std::size_t d = 0; d < plan.databases.size(); ++d) {
        const SyncedDatabase& database = plan.databases[d];
        take(d == 0 ? "\n{\"path\":" : ",\n{\"path\":");
        take(json_compact(Json(path_text(database.path))));
        take(",\"rows\":[");
        for (std::size_t r = 0; r < database.rows.size(); ++r)
            element(r == 0, Json{{"id", database.rows[r].id}, {"found", optional_text(database.rows[r].found)}});
        take("]}");
    }
    take("],\n\"rollouts\":[");
    for (std::size_t r = 0; r < plan.rollouts.size(); ++r) {
        const SyncedRollout& rollout = plan.rollouts[r];
        element(r == 0, Json{{"path", path_text(rollout.path)},
                             {"thread", optional_text(rollout.thread)},
                             {"sha256", optional_text(rollout.sha256)}});
    }
    take("],\n\"snapshotId\":");
    take(json_compact(Json(plan.snapshot_id)));
    take(",\n\"target\":");
    take(json_compact(Json(plan.target)));
    take("}\n");
}

// Measured first: a text that doubled as it grew would hold up to three times its size at once.
std::string plan_text(const SessionSyncPlan& plan) {
    // Two passes over the same generator: the first sums the piece sizes, the second appends into
    // the reserved buffer. Both passes must emit identical pieces, or the reservation is wrong.
    std::size_t size = 0;
    plan_pieces(plan, [&](std::string_view piece) { size += piece.size(); });
    std::string text;
    text.reserve(size);
    plan_pieces(plan, [&](std::string_view piece) { text.append(piece); });
    return text;
}

// The function-static empty list makes a missing or non-list key iterate as empty, and the
// returned reference stays valid for the caller.
const Json& array_or_empty(const Json& record, std::string_view key) {
    static const Json empty = Json::array();
    const Json* value = member(record, key);
    return value && value->is_array() ? *value : empty;
}

// A missing member passes as well as text or null.
bool text_or_null(const Json* value) { return value == nullptr || value->is_string() || value->is_null(); }

// Why `record` is none of the three forms this file takes: a sync's plan, an earlier version's record
// (a backup's id and the rollouts' paths), or the notes a settling kept for the diagnostics. A record of
// another shape would be finished as no sync was, or taken for settled.
std::optional<std::string> shape_problem(const Json& record) {
    // Gives the first offending key and index, e.g. "`rollouts[3]` is not what a sync records".
    const auto array_of = [&](std::string_view key, const auto& element_ok) -> std::optional<std::string> {
        const Json* list = member(record, key);
        if (list == nullptr || !list->is_array()) return fmt::format("`{}` is not a list", key);
        for (std::size_t index = 0; index < list->size(); ++index)
            if (!element_ok((*list)[index])) return fmt::format("`{}[{}]` is not what a sync records", key, index);
        return std::nullopt;
    };
    const auto is_text = [](const Json* value) { return value != nullptr && value->is_string(); };
    // A `target` member selects the plan form even if `snapshotId` is also there. `configDir` must
    // be text here because settling reads it as the home.
    if (member(record, "target") != nullptr) {
        if (!is_text(member(record, "target")) || !is_text(member(record, "configDir")) ||
            !is_text(member(record, "snapshotId")))
            return "its `target`, `configDir` or `snapshotId` is not text";
        const auto row_ok = [&](const Json& row) { return is_text(member(row, "id")) && text_or_null(member(row, "found")); };
        if (auto problem = array_of("databases", [&](const Json& database) {
                const Json* rows = member(database, "rows");
                return is_text(member(database, "path")) && rows != nullptr && rows->is_array() &&
                       std::all_of(rows->begin(), rows->end(), row_ok);
            }))
            return problem;
        return array_of("rollouts", [&](const Json& rollout) {
            return is_text(member(rollout, "path")) && text_or_null(member(rollout, "thread")) &&
                   text_or_null(member(rollout, "sha256"));
        });
    }
    if (member(record, "snapshotId") != nullptr) {
        if (!is_text(member(record, "snapshotId"))) return "its `snapshotId` is not text";
        // In the earlier form `rollouts` is optional, and its elements are bare path texts.
        if (member(record, "rollouts") == nullptr) return std::nullopt;
        return array_of("rollouts", [](const Json& rollout) { return rollout.is_string(); });
    }
    // A record holding only `notes` is the settled form.
    if (member(record, "notes") == nullptr) return "it holds no sync: no `target`, `snapshotId` or `notes`";
    return array_of("notes", [](const Json& note) { return note.is_string(); });
}

// The record's JSON object in its text; the error says why it holds none.
Json record_in(const std::string& text) {
    // An empty file is rejected before parsing, and leading byte order marks are skipped.
    if (text.empty()) throw AppError::message("it is empty");
    Json record = parse_json_text(skip_byte_order_marks(text));
    if (!record.is_object()) throw AppError::message("not a JSON object");
    if (std::optional<std::string> problem = shape_problem(record)) throw AppError::message("not a session sync's record: " + *problem);
    return record;
}

// The record as it is on disk; nothing when there is none. One that can't be read now (descriptors run
// out, a disk error) is kept in place and still stands for the sync. One that never will be (garbage,
// empty, a folder or a link to nothing in its place) is, with `set_aside`, renamed aside for the
// diagnostics to name, and the syncs go on; otherwise it is the error.
std::optional<Json> read_record(const fs::path& path, bool set_aside) {
    try {
        // A damage description from record_entry_damage is handled like unreadable content below.
        if (std::optional<std::string> damage = record_entry_damage(path)) throw AppError::message(*damage);
        std::optional<std::string> text;
        try {
            text = read_file_if_exists(path);
        } catch (const AppError& error) {
            // The read error keeps its kind, so an Io failure still passes the check below and
            // propagates.
            throw AppError(error.kind(), fmt::format("the record of an interrupted session sync can't be read; kept: {} ({})",
                                                     path_text(path), error.text()));
        }
        // No file means no sync is pending.
        if (!text) return std::nullopt;
        return record_in(*text);
    } catch (const AppError& error) {
        // Io errors propagate with the file left in place. With set_aside, any other error falls
        // through to the rename, and the record then counts as absent.
        if (error.kind() == ErrorKind::Io) throw;
        if (!set_aside)
            throw AppError::message(fmt::format("the record of an interrupted session sync can't be read ({}); the next sync "
                                                "or start sets it aside: {}",
                                                error.text(), path_text(path)));
    }
    (void)set_aside_record(path);
    return std::nullopt;
}

// Sets each recorded row to the target where it still holds the provider the sync found there.
void finish_rows(const fs::path& codex_home, const std::string& target, const Json& database,
                 std::vector<std::string>& notes) {
    const fs::path path(text_key(database, "path"));
    // A database removed since the plan leaves a note and no change.
    if (!is_regular_file_at(path)) {
        notes.push_back(fmt::format("{} is gone since the interrupted session sync; nothing was changed there",
                                    path_text(path)));
        return;
    }
    SQLite::Database db = open_codex_database(path);
    // Immediate mode takes the write lock at the start, so every row of this database commits
    // together with the others or none do.
    ScopedTransaction transaction(db, ScopedTransaction::Start::Immediate);
    sqlite_call([&] {
        // `IS ?3` rather than `=` lets a recorded null match a NULL provider. A row whose provider
        // changed since the plan matches nothing: found "openai", now "azure", gives 0 changes.
        SQLite::Statement update(db, "UPDATE threads SET model_provider=?1 WHERE id=?2 AND model_provider IS ?3");
        SQLite::Statement now(db, "SELECT model_provider FROM threads WHERE id=?1");
        for (const Json& row : array_or_empty(database, "rows")) {
            const std::string id(text_key(row, "id"));
            // A thread whose writer lock another holder has is skipped and named in a note.
            if (thread_is_being_written(codex_home, id)) {
                notes.push_back(fmt::format("session {} is being written by a running Codex and was left as it "
                                            "was; sync again when its turn has ended",
                                            id));
                continue;
            }
            update.bind(1, target);
            update.bind(2, id);
            if (const auto found = string_member(row, "found")) update.bind(3, *found);
            else update.bind(3);
            const int changed = update.exec();
            update.reset();
            // The cases after no change: a row that is gone or already holds the target gets no
            // note, and one holding anything else, NULL included, is noted.
            if (changed > 0) continue;
            now.bind(1, id);
            if (now.executeStep() && !(now.getColumn(0).isText() && now.getColumn(0).getString() == target)) {
                notes.push_back(fmt::format("session {} changed after an interrupted session sync; kept as it is", id));
            }
            now.reset();
        }
    });
    transaction.commit();
}

// Rewrites a recorded rollout that still holds the bytes the sync found; one Codex wrote since is kept.
void finish_rollout(const fs::path& codex_home, const std::string& target, const Json& rollout,
                    std::vector<std::string>& notes) {
    const fs::path path(text_key(rollout, "path"));
    // Leftover temporaries of an interrupted rewrite are cleared before any other check, so they
    // go even when the rewrite itself is skipped.
    remove_rollout_temporaries(path);
    if (const auto thread = string_member(rollout, "thread"); thread && thread_is_being_written(codex_home, *thread))
        return;  // named with its row
    try {
        // A missing file, or one needing no rewrite for this target, is already done.
        if (!is_regular_file_at(path) || rollout_files_needing_rewrite({path}, target).empty()) return;
        const auto found = string_member(rollout, "sha256");
        // A missing hash or a different one means the file was written since the plan, so it is
        // left alone.
        if (!found || sha256_file_hex(path) != *found) {
            notes.push_back(fmt::format("rollout file changed after an interrupted session sync; kept as it is: {}",
                                        path_text(path)));
            return;
        }
        (void)rewrite_rollout_file(path, target);
    } catch (const AppError& error) {
        // Failures become notes, so one bad rollout doesn't stop the others.
        notes.push_back(fmt::format("rollout file left as it was after an interrupted session sync: {}", error.text()));
    }
}

}  // namespace

// The plan is written before the constructor returns; a failed write leaves no object.
SessionSyncRecord::SessionSyncRecord(const AppPaths& paths, const SessionSyncPlan& plan)
    : record_path_(record_path(paths)) {
    write_file_atomic(record_path_, plan_text(plan));
}

void SessionSyncRecord::finish() { remove_file_durably(record_path_); }

bool thread_is_being_written(const fs::path& codex_home, const std::string& id) {
    // The lock file is probed only when has_lock_file says one exists, and the thread counts as
    // being written only while another holder has its lock.
    if (!ThreadWriterLocks::has_lock_file(id)) return false;
    return platform::is_lock_held_elsewhere(codex_home / "thread-writer-locks" / (id + ".lock"));
}

std::vector<std::string> settle_unfinished_session_sync(const AppPaths& paths, SettledNotes keep) {
    const fs::path path = record_path(paths);
    // Stale temporaries left by earlier atomic writes of the record are cleared before it is read.
    remove_stale_temporary_files(paths.data_dir, kRecordName);
    // set_aside is true here, so a damaged record is renamed aside rather than stopping the start.
    const std::optional<Json> record = read_record(path, true);
    if (!record) return {};

    std::vector<std::string> notes;
    // Notes are gathered from any form, so they are carried into the file written below.
    for (const Json& note : array_or_empty(*record, "notes")) {
        if (note.is_string()) notes.push_back(note.get<std::string>());
    }
    const auto target = string_member(*record, "target");
    const auto snapshot = string_member(*record, "snapshotId");
    // With Keep, a notes-only record is returned as it stands, untouched.
    if (!target && !snapshot && keep == SettledNotes::Keep) return notes;  // settled; kept for diagnostics
    const fs::path codex_home(text_key(*record, "configDir"));
    if (target) {
        for (const Json& database : array_or_empty(*record, "databases")) finish_rows(codex_home, *target, database, notes);
        for (const Json& rollout : array_or_empty(*record, "rollouts")) finish_rollout(codex_home, *target, rollout, notes);
    } else if (snapshot) {
        // Recorded by an earlier version, without the rows and hashes a settling needs.
        notes.push_back(fmt::format("an interrupted session sync was left as it was; backup {} holds the sessions "
                                    "as they were before it",
                                    *snapshot));
        for (const Json& rollout : array_or_empty(*record, "rollouts")) {
            if (rollout.is_string()) remove_rollout_temporaries(fs::path(rollout.get<std::string>()));
        }
    }
    // With Keep, remaining notes are rewritten as the notes-only form; otherwise the record is
    // removed, notes or not.
    if (keep == SettledNotes::Keep && !notes.empty()) {
        write_json_atomic(path, Json{{"notes", notes}});
    } else {
        remove_file_durably(path);
    }
    return notes;
}

std::optional<std::string> unsettled_session_sync_problem(const AppPaths& paths) {
    try {
        // set_aside is false, so a damaged record is reported here rather than renamed; every
        // error becomes the returned text.
        const std::optional<Json> record = read_record(record_path(paths), false);
        if (!record) return std::nullopt;
        std::vector<std::string> notes;
        for (const Json& note : array_or_empty(*record, "notes")) {
            if (note.is_string()) notes.push_back(note.get<std::string>());
        }
        // A pending plan has no notes, so it gets the generic message; settled notes are joined
        // with "; ".
        if (notes.empty()) return "a session sync was interrupted; the next start or sync finishes it";
        return fmt::format("{}", fmt::join(notes, "; "));
    } catch (const AppError& error) {
        return error.text();
    }
}

std::vector<std::string> set_aside_session_sync_records(const AppPaths& paths) {
    // record_in serves as the test of whether the text is a session sync's record.
    return set_aside_record_notes(
        record_path(paths), [](const std::string& text) { (void)record_in(text); }, "an interrupted session sync",
        "sessions it had not moved yet may still name the earlier provider, and the backup taken before it holds them as "
        "they were. Sync the sessions again, then remove the file");
}

// Reverses the sync's row changes, one database and transaction at a time; a failure leaves
// earlier databases already committed.
void put_back_synced_rows(const SessionSyncPlan& plan, const std::set<std::string>& kept) {
    for (const SyncedDatabase& database : plan.databases) {
        if (database.rows.empty()) continue;
        SQLite::Database db = open_codex_database(database.path);
        ScopedTransaction transaction(db, ScopedTransaction::Start::Immediate);
        sqlite_call([&] {
            // Only rows that still hold the target go back to the provider they were found with,
            // NULL when none was recorded; a row changed since is untouched.
            SQLite::Statement update(db, "UPDATE threads SET model_provider=?1 WHERE id=?2 AND model_provider IS ?3");
            for (const SyncedRow& row : database.rows) {
                if (kept.contains(row.id)) continue;
                if (row.found) update.bind(1, *row.found);
                else update.bind(1);
                update.bind(2, row.id);
                update.bind(3, plan.target);
                (void)update.exec();
                update.reset();
            }
        });
        transaction.commit();
    }
}

}  // namespace hl
