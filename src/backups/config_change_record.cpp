/*
 * Turns a ConfigChange into the JSON record of a change in progress and reads it back as a
 * RecordedChange, with each file kept as before/after SHA-256 digests or null for an absent file.
 * A record of the older form, with only the pair under "before"/"after", is still read. A record
 * that is there but unusable is renamed aside when read for a settle, or reported as an error when
 * read for diagnostics. An Io failure always propagates and leaves the file in place. Helpers
 * compute the digests compared against the record and map operation names to user-facing titles.
 */
#include "backups/config_change_record.h"

#include <fmt/core.h>

#include "platform/files.h"
#include "platform/json_files.h"
#include "storage/app_paths.h"
#include "storage/foreign_database.h"
#include "storage/set_aside_records.h"
#include "storage/sqlite_copy.h"
#include "util/app_error.h"
#include "util/hashing.h"
#include "util/json_fields.h"
#include "util/json_text.h"
#include "util/path_text.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

// An absent file is written as null, and null reads back as nothing.
Json digest_json(const std::optional<std::string>& digest) { return digest ? Json(*digest) : Json(); }

std::optional<std::string> digest_member(const Json& value, std::string_view key) { return string_member(value, key); }

// The pair comes first, then the change's other files; only auth.json carries the absent-between
// flag. With one other file the list holds three entries.
std::vector<ChangedFile> listed_files(const ConfigChange& change) {
    std::vector<ChangedFile> files = {{"config.toml", change.before.config, change.after.config},
                                      {"auth.json", change.before.auth, change.after.auth, change.auth_absent_between}};
    files.insert(files.end(), change.other_files.begin(), change.other_files.end());
    return files;
}

// Each entry's keys are written in alphabetical order.
Json files_json(const std::vector<ChangedFile>& files) {
    Json list = Json::array();
    for (const ChangedFile& file : files)
        list.push_back({{"absentBetween", file.absent_between}, {"after", digest_json(file.after)},
                        {"before", digest_json(file.before)}, {"name", file.name}});
    return list;
}

Json externals_json(const std::vector<ChangedExternal>& externals) {
    Json list = Json::array();
    for (const ChangedExternal& file : externals)
        list.push_back({{"after", digest_json(file.after)}, {"before", digest_json(file.before)},
                        {"database", file.database}, {"path", path_text(file.path)}});
    return list;
}

// An entry without a string path is skipped; "database" counts only when it is true.
std::vector<ChangedExternal> externals_from_record(const Json& record) {
    std::vector<ChangedExternal> externals;
    const Json* list = member(record, "externals");
    if (!list || !list->is_array()) return externals;
    for (const Json& entry : *list) {
        const auto path = string_member(entry, "path");
        if (!path) continue;
        externals.push_back({fs::path(*path), true_member(entry, "database"), digest_member(entry, "before"), digest_member(entry, "after")});
    }
    return externals;
}

// The files a record lists; a record of an earlier version lists only the pair, under before/after.
std::vector<ChangedFile> files_from_record(const Json& record) {
    std::vector<ChangedFile> files;
    // The current form: one entry per file, and entries without a name are dropped.
    if (const Json* list = member(record, "files"); list && list->is_array()) {
        for (const Json& entry : *list) {
            const auto name = string_member(entry, "name");
            if (!name) continue;
            files.push_back({*name, digest_member(entry, "before"), digest_member(entry, "after"), true_member(entry, "absentBetween")});
        }
        return files;
    }
    // The older form, with no "files": the pair's digests sit under before.config/after.config and
    // before.auth/after.auth, and neither file is marked absent-between.
    const Json before = record.value("before", Json());
    const Json after = record.value("after", Json());
    files.push_back({"config.toml", digest_member(before, "config"), digest_member(after, "config")});
    files.push_back({"auth.json", digest_member(before, "auth"), digest_member(after, "auth")});
    return files;
}

// The error of a record that is there but says nothing a settle can act on.
AppError unusable_record(const fs::path& path, std::string_view why) {
    return AppError::message(
        fmt::format("the record of an unfinished change can't be read ({}); the next change of Codex's files sets it aside: {}", why,
                    path_text(path)));
}

// What a settle can act on in the record's text; the error says why it holds nothing.
Json record_in(const std::string& text) {
    // Empty text gets its own reason, apart from text that does not parse.
    if (text.empty()) throw AppError::message("it is empty");
    Json record = parse_json_text(text);
    // Both keys must be strings; read_change_record dereferences them without checking again.
    if (!record.is_object() || !string_member(record, "configDir") || !string_member(record, "snapshotId"))
        throw AppError::message("not a record of a change");
    return record;
}

// The record as it stands. One that can't be read now (a disk error) is kept in place and is the error:
// taking it for absent would leave a half-made change as it is. One that is there but is no record
// (garbage, empty, a folder, a link to nothing) never will be: with `set_aside` it is renamed aside, for
// the diagnostics to name, and the changes of Codex's files go on; otherwise it is the error.
std::optional<Json> read_record(const fs::path& path, bool set_aside) {
    std::optional<std::string> text;
    try {
        // Damage to the entry itself (a folder, a dangling link) is checked before any read and
        // takes the same path as unusable text.
        if (std::optional<std::string> damage = record_entry_damage(path)) throw AppError::message(*damage);
        try {
            text = read_file_if_exists(path);
        } catch (const AppError& failure) {
            throw AppError(failure.kind(), fmt::format("the record of an unfinished change can't be read now ({}); it is kept "
                                                       "for a later start",
                                                       failure.text()));
        }
        // No file at all: no change is waiting.
        if (!text) return std::nullopt;
        return record_in(*text);
    } catch (const AppError& failure) {
        // A read that failed now (Io) is rethrown whatever set_aside says, so the record stays for
        // a later start.
        if (failure.kind() == ErrorKind::Io) throw;
        if (!set_aside) throw unusable_record(path, failure.text());
    }
    (void)set_aside_record(path);
    // Once set aside, the record counts as none.
    return std::nullopt;
}

}  // namespace

std::optional<std::string> file_digest_at(const fs::path& path) {
    // Anything that is not a regular file has no digest, so a folder in its place never matches a
    // recorded digest.
    if (!is_regular_file_at(path)) return std::nullopt;
    return sha256_file_hex(path);
}

std::optional<std::string> external_digest_at(const AppPaths& paths, const fs::path& path, bool database) {
    // A non-database file, or a database path that no longer starts with an SQLite header, is
    // compared by its bytes. A content digest carries the "sqlite:" prefix, which a hex digest
    // never has, so the two kinds never match.
    if (!database || !file_has_sqlite_header(path)) return file_digest_at(path);
    const auto busy = static_cast<int>(paths.waits.sqlite_busy.count());
    return "sqlite:" + foreign_database_content_digest(path, busy);
}

PairDigests current_pair_digests(const fs::path& codex_home) {
    return {file_digest_at(codex_home / "config.toml"), file_digest_at(codex_home / "auth.json")};
}

// Absent content stays absent, matching a file that is not there.
PairDigests pair_digests_of(const std::optional<std::string>& config, const std::optional<std::string>& auth) {
    PairDigests pair;
    if (config) pair.config = sha256_hex(*config);
    if (auth) pair.auth = sha256_hex(*auth);
    return pair;
}

fs::path change_record_path(const AppPaths& paths) { return paths.data_dir / kChangeRecordName; }

void write_change_record(const AppPaths& paths, const ConfigChange& change) {
    // keyOrigin is null when the change does not say where its key goes.
    const Json record = {
        {"allFilesListed", change.all_files_listed},
        {"commitToken", change.commit_token},
        {"configDir", path_text(change.codex_home)},
        {"externals", externals_json(change.externals)},
        {"files", files_json(listed_files(change))},
        {"keyOrigin", change.key_origin ? Json(*change.key_origin) : Json()},
        {"operation", change.operation},
        {"snapshotId", change.snapshot_id},
    };
    // write_file_atomic flushes the file and its directory: the record is on disk before any change is.
    write_json_atomic(change_record_path(paths), record);
}

std::optional<RecordedChange> read_change_record(const AppPaths& paths) {
    std::optional<Json> found = read_record(change_record_path(paths), true);
    if (!found) return std::nullopt;
    const Json& record = *found;
    RecordedChange change;
    // Safe to dereference: record_in rejected any record without string configDir and snapshotId.
    change.codex_home = fs::path(*string_member(record, "configDir"));
    change.operation = std::string(text_key(record, "operation"));
    change.snapshot_id = *string_member(record, "snapshotId");
    change.commit_token = std::string(text_key(record, "commitToken"));
    // Records with "files" say this under allFilesListed; older ones under pairOnly. A missing key
    // reads as false either way.
    change.all_files_listed = member(record, "files") ? true_member(record, "allFilesListed") : true_member(record, "pairOnly");
    change.files = files_from_record(record);
    change.key_origin = string_member(record, "keyOrigin");
    change.externals = externals_from_record(record);
    change.undo_error = string_member(record, "undoError");
    // The whole record is kept so a noted problem rewrites it with every field it had, including
    // ones not parsed here.
    change.as_read = std::move(*found);
    return change;
}

void write_change_record_problem(const AppPaths& paths, const RecordedChange& record, const std::string& problem) {
    // Any earlier undoError is overwritten by the new problem.
    Json kept = record.as_read;
    kept["undoError"] = problem;
    write_json_atomic(change_record_path(paths), kept);
}

std::string change_title(std::string_view operation) {
    // An unknown operation is shown as its own name: "restore-backup-file" gives "restore", while
    // an unlisted "x" gives "x".
    static constexpr std::pair<std::string_view, std::string_view> kTitles[] = {
        {"restore-backup", "restore"},          {"switch-provider", "provider switch"},
        {"save-provider-toml", "config.toml save"}, {"toggle-mcp", "MCP server switch"},
        {"enable-instruction", "instruction change"}, {"disable-instruction", "instruction change"},
        {"restore-backup-file", "restore"}};
    for (const auto& [name, title] : kTitles)
        if (name == operation) return std::string(title);
    return std::string(operation);
}

std::optional<std::string> unsettled_change_problem(const AppPaths& paths) {
    std::optional<Json> record;
    try {
        // Without set_aside, an unusable record stays in place and its reason becomes the problem;
        // an Io failure is reported the same way.
        record = read_record(change_record_path(paths), false);
    } catch (const AppError& failure) {
        return failure.text();
    }
    if (!record) return std::nullopt;
    // A readable record with no undoError gives nothing, even though a change is still waiting.
    return string_member(*record, "undoError");
}

std::vector<std::string> set_aside_change_records(const AppPaths& paths) {
    // A set-aside file is judged by the same record_in test that read_record uses.
    return set_aside_record_notes(
        change_record_path(paths), [](const std::string& text) { (void)record_in(text); }, "an unfinished change of Codex's files",
        "whether that change was finished is unknown. Check config.toml and auth.json in the Codex home (the backups list "
        "holds them as they were before each change; restore one if they are wrong), then remove the file");
}

std::optional<std::string> unfinished_change_snapshot(const AppPaths& paths) {
    // This read can itself set aside an unusable record, and an Io failure propagates as the
    // error.
    const std::optional<RecordedChange> record = read_change_record(paths);
    if (!record) return std::nullopt;
    return record->snapshot_id;
}

}  // namespace hl
