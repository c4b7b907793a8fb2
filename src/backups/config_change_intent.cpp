#include "backups/config_change_intent.h"

#include <fmt/core.h>

#include <algorithm>

#include "backups/auth_key_origin.h"
#include "backups/backup_manifest.h"
#include "backups/backup_restore.h"
#include "backups/backup_store.h"
#include "backups/backup_verify.h"
#include "backups/pair_write_order.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "platform/posix_files.h"
#include "storage/config_change_commits.h"
#include "storage/foreign_database.h"
#include "storage/sqlite_copy.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/hashing.h"
#include "util/json_fields.h"
#include "util/json_text.h"
#include "util/path_text.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRecordName = "pending-change.json";
constexpr std::string_view kNotesName = "interrupted-change-notes.json";

fs::path record_path(const AppPaths& paths) { return paths.data_dir / kRecordName; }
fs::path notes_path(const AppPaths& paths) { return paths.data_dir / kNotesName; }

Json digest_json(const std::optional<std::string>& digest) { return digest ? Json(*digest) : Json(); }

std::optional<std::string> digest_member(const Json& value, std::string_view key) { return string_member(value, key); }

std::vector<ChangedFile> listed_files(const ConfigChange& change) {
    std::vector<ChangedFile> files = {{"config.toml", change.before.config, change.after.config},
                                      {"auth.json", change.before.auth, change.after.auth, change.auth_absent_between}};
    files.insert(files.end(), change.other_files.begin(), change.other_files.end());
    return files;
}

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
    if (const Json* list = member(record, "files"); list && list->is_array()) {
        for (const Json& entry : *list) {
            const auto name = string_member(entry, "name");
            if (!name) continue;
            files.push_back({*name, digest_member(entry, "before"), digest_member(entry, "after"), true_member(entry, "absentBetween")});
        }
        return files;
    }
    const Json before = record.value("before", Json());
    const Json after = record.value("after", Json());
    files.push_back({"config.toml", digest_member(before, "config"), digest_member(after, "config")});
    files.push_back({"auth.json", digest_member(before, "auth"), digest_member(after, "auth")});
    return files;
}

// The error of a record that is there but says nothing a settle can act on. It is kept, and named: taking
// it for absent would leave a half-made change as it is.
AppError unusable_record(const fs::path& path, std::string_view why) {
    return AppError::message(fmt::format("the record of an unfinished change can't be read; kept: {} ({})", path_text(path), why));
}

// The record, nothing when there is none; one that is there but can't be read now, or holds something
// else than a record, is kept and is the error, since taking it for absent would leave a half-made
// change as it is.
std::optional<Json> read_record(const fs::path& path) {
    std::optional<std::string> text;
    try {
        text = read_file_if_exists(path);
    } catch (const AppError& failure) {
        throw AppError(failure.kind(), fmt::format("the record of an unfinished change can't be read now ({}); it is kept "
                                                   "for a later start",
                                                   failure.text()));
    }
    if (!text) return std::nullopt;
    Json record;
    try {
        record = parse_json_text(*text);
    } catch (const AppError& failure) {
        throw unusable_record(path, failure.text());
    }
    if (!record.is_object() || !string_member(record, "configDir") || !string_member(record, "snapshotId"))
        throw unusable_record(path, "not a record of a change");
    return record;
}

// The snapshot a change is undone from; nothing when it is gone or no longer verifies. One that is
// there but can't be read now is the error.
std::optional<OpenedBackup> open_snapshot(const AppPaths& paths, const std::string& snapshot_id) {
    if (!read_file_if_exists(paths.backups_dir / snapshot_id / kBackupRecordFile)) return std::nullopt;
    OpenedBackup snapshot;
    try {
        snapshot = open_backup(paths, snapshot_id);
        verify_backup_manifest(paths, snapshot.record);
    } catch (const AppError& failure) {
        if (failure.kind() == ErrorKind::Io) throw;
        return std::nullopt;
    }
    return snapshot;
}

// The change as the user knows it, for the message of one that can't be undone.
std::string change_title(std::string_view operation) {
    static constexpr std::pair<std::string_view, std::string_view> kTitles[] = {
        {"restore-backup", "restore"},          {"switch-provider", "provider switch"},
        {"save-provider-toml", "config.toml save"}, {"toggle-mcp", "MCP server switch"},
        {"enable-instruction", "instruction change"}, {"disable-instruction", "instruction change"},
        {"restore-backup-file", "restore"}};
    for (const auto& [name, title] : kTitles)
        if (name == operation) return std::string(title);
    return std::string(operation);
}

std::string joined_names(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

void remove_temporaries_beside_managed_files(const fs::path& codex_home) {
    for (const std::string_view name : MANAGED_CONFIG_FILES) remove_stale_temporary_files(codex_home, name);
}

void add_note(const AppPaths& paths, const fs::path& codex_home, const std::string& text) {
    Json notes = read_json_strict(notes_path(paths), Json::array());
    if (!notes.is_array()) notes = Json::array();
    notes.push_back({{"configDir", path_text(codex_home)}, {"text", text}});
    write_json_atomic(notes_path(paths), notes);
}

// Where the config.toml left sends auth.json's key to another host than the one it was written for (an
// unknown one included), the key goes: Codex would send it there. A ChatGPT login beside it stays.
bool take_out_misdirected_key(const fs::path& codex_home, const std::optional<std::string>& written_for) {
    const fs::path auth_path = codex_home / "auth.json";
    const std::optional<std::string> auth = keep_file_bytes(auth_path);
    if (!auth) return false;
    const std::optional<std::string> kept_config = keep_file_bytes(codex_home / "config.toml");
    const std::optional<std::string> sent_to = api_key_origin(kept_config.value_or(""));
    if (written_for && sent_to && same_origin(*written_for, *sent_to)) return false;
    const AuthWithoutKey without_key = auth_without_api_key(*auth);
    if (!without_key.had_key) return false;
    if (without_key.text)
        write_file_atomic(auth_path, *without_key.text, FilePermissions::OwnerOnly);
    else
        remove_file_if_exists(auth_path);
    return true;
}

struct Settle {
    const AppPaths& paths;
    fs::path codex_home;
    std::string operation;
    std::string snapshot_id;
    std::vector<ChangedFile> files;
    std::optional<std::string> key_origin;  // of the auth.json the change writes
    std::vector<ChangedExternal> externals;
    bool committed = false;
    bool token_less = false;
    bool all_files_listed = true;
};

// An external as the note names it: below the home by its place there.
std::string external_name(const fs::path& path, const fs::path& codex_home) {
    const fs::path relative = path.lexically_relative(codex_home);
    if (relative.empty() || *relative.begin() == "..") return path_text(path);
    return path_text(relative);
}

// The change's own: what it found or left, or a file it takes away for a moment, found missing.
bool still_ours(const ChangedFile& file, const std::optional<std::string>& now) {
    return now == file.before || now == file.after || (file.absent_between && !now);
}

// The kept outcome for auth.json: where the key in it now was written for, when that is known (outer),
// and what became of an auth.json the change had taken away for a moment.
struct KeptAuth {
    std::optional<std::optional<std::string>> key_written_for;
    std::string said;
};

// An auth.json the change had not reached holds the key written beside the snapshot's config.toml; one
// it wrote, the key meant for the host the change recorded; one written since that still holds the
// snapshot's key, that key. One the change had taken away comes back where its credentials stay home
// beside the config.toml left (without its key where only that would go elsewhere).
KeptAuth settle_kept_auth(const Settle& settle, const ChangedFile& auth, const std::optional<std::string>& now,
                          const std::optional<std::string>& earlier_config, const std::optional<std::string>& earlier_auth) {
    const std::optional<std::string> earlier_home = api_key_origin(earlier_config.value_or(""));
    KeptAuth kept;
    if (now == auth.before) {
        kept.key_written_for = earlier_home;
    } else if (now == auth.after) {
        if (settle.key_origin) kept.key_written_for = settle.key_origin;
    } else if (auth.absent_between && !now) {
        const std::optional<std::string> config = keep_file_bytes(settle.codex_home / "config.toml");
        std::optional<std::string> back = earlier_auth;
        bool without_key = false;
        if (back && !credentials_stay_home(config, back, earlier_home)) {
            back = auth_without_api_key(*back).text;
            without_key = true;
        }
        if (!back || !credentials_stay_home(config, back, earlier_home)) {
            kept.said = "; auth.json, which it had taken out for a moment, stays out: beside this config.toml Codex would send "
                        "its credentials to another host";
            return kept;
        }
        write_file_atomic(settle.codex_home / "auth.json", *back, FilePermissions::OwnerOnly);
        kept.said = without_key ? "; auth.json was put back without its API key, written for another host" : "; auth.json was put back";
    } else if (earlier_auth) {
        const std::optional<std::string> text = keep_file_bytes(settle.codex_home / "auth.json");
        const std::optional<std::string> key = text ? api_key_in_auth(*text) : std::nullopt;
        if (key && key == api_key_in_auth(*earlier_auth)) kept.key_written_for = earlier_home;
    }
    return kept;
}

// Puts each file that still holds what the change left back from the snapshot, the pair in an order that
// never leaves a key beside another host; where one was written since, the change stays as far as it got.
void undo_what_is_still_ours(const Settle& settle, const std::vector<std::optional<std::string>>& now,
                             const std::vector<std::optional<std::string>>& externals_now) {
    const std::optional<OpenedBackup> snapshot = open_snapshot(settle.paths, settle.snapshot_id);
    const std::string title = change_title(settle.operation);
    if (!snapshot) {
        add_note(settle.paths, settle.codex_home,
                 fmt::format("an interrupted {} of {} could not be put back: its backup {} is gone", title,
                             path_text(settle.codex_home), settle.snapshot_id));
        return;
    }
    check_external_destinations(snapshot->record, settle.codex_home);
    const auto names = collect_backup_file_names(snapshot->record.files);
    const auto snapshot_bytes = [&](const std::string& name) -> std::optional<std::string> {
        if (!names.contains(name)) return std::nullopt;
        return read_backup_file(snapshot->directory, snapshot->record, name);
    };
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < settle.files.size(); ++i)
        if (!still_ours(settle.files[i], now[i])) kept.push_back(settle.files[i].name);
    for (std::size_t i = 0; i < settle.externals.size(); ++i) {
        const ChangedExternal& file = settle.externals[i];
        if (externals_now[i] != file.before && externals_now[i] != file.after) kept.push_back(external_name(file.path, settle.codex_home));
    }
    const auto at = [&](std::string_view name) {
        for (std::size_t i = 0; i < settle.files.size(); ++i)
            if (settle.files[i].name == name) return i;
        return settle.files.size();
    };
    const std::size_t config_at = at("config.toml");
    const std::size_t auth_at = at("auth.json");
    const std::optional<std::string> earlier_config = snapshot_bytes("config.toml");
    const std::optional<std::string> earlier_auth = snapshot_bytes("auth.json");
    if (kept.empty()) {
        // Only a regular file holding exactly the change's bytes gets here: no link, folder or later
        // write of someone else's is ever replaced or removed. One that holds what the change found stays.
        const fs::path& home = settle.codex_home;
        const PairTexts pair_now{keep_file_bytes(home / "config.toml"), keep_file_bytes(home / "auth.json")};
        PairTexts earlier = pair_now;
        if (config_at < now.size() && now[config_at] != settle.files[config_at].before) earlier.config = earlier_config;
        if (auth_at < now.size() && now[auth_at] != settle.files[auth_at].before) earlier.auth = earlier_auth;
        apply_pair_writes(home, key_safe_pair_writes(pair_now, earlier));
        for (std::size_t i = 0; i < settle.files.size(); ++i) {
            const ChangedFile& file = settle.files[i];
            if (i == config_at || i == auth_at || now[i] == file.before) continue;
            const fs::path path = home / file.name;
            if (const std::optional<std::string> bytes = snapshot_bytes(file.name))
                write_file_atomic(path, *bytes, managed_file_permissions(file.name));
            else
                remove_file_if_exists(platform::resolve_link_target(path));  // a link the change wrote through stays
        }
        for (std::size_t i = 0; i < settle.externals.size(); ++i) {
            const ChangedExternal& file = settle.externals[i];
            // A session database or log Codex wrote since is never here: it holds exactly the copy's content.
            if (externals_now[i] != file.before)
                put_back_external_file(settle.paths.backups_dir, snapshot->record, file.path, settle.paths.waits.copy_busy);
        }
        if (!settle.all_files_listed)
            restore_external_files(settle.paths.backups_dir, snapshot->record, settle.paths.waits.copy_busy);
        return;
    }
    // Where Codex or the user wrote one of the files since, the change is left as far as it got: its
    // other files then go with what was written (a config.toml edited after the switch wrote it keeps
    // the auth.json written with it), and the note points to the backup of the earlier files.
    std::string text = fmt::format("{} in {} changed after an interrupted {}; kept", joined_names(kept),
                                   path_text(settle.codex_home), title);
    if (auth_at < now.size()) {
        const KeptAuth auth = settle_kept_auth(settle, settle.files[auth_at], now[auth_at], earlier_config, earlier_auth);
        text += auth.said;
        if (auth.key_written_for && take_out_misdirected_key(settle.codex_home, *auth.key_written_for))
            text += "; the API key in auth.json, written for another host, was taken out";
    }
    text += fmt::format("; the backup of {} holds the earlier files", snapshot->record.created_at);
    add_note(settle.paths, settle.codex_home, text);
}

// True when the change is found done: committed, or every file holding what it left.
bool settle_change(const Settle& settle) {
    if (settle.committed) return true;
    std::vector<std::optional<std::string>> now;
    for (const ChangedFile& file : settle.files) now.push_back(file_digest_at(settle.codex_home / file.name));
    std::vector<std::optional<std::string>> externals_now;
    for (const ChangedExternal& file : settle.externals) externals_now.push_back(external_digest_at(settle.paths, file.path, file.database));
    const auto all = [&](bool after) {
        for (std::size_t i = 0; i < settle.files.size(); ++i)
            if (now[i] != (after ? settle.files[i].after : settle.files[i].before)) return false;
        for (std::size_t i = 0; i < settle.externals.size(); ++i)
            if (externals_now[i] != (after ? settle.externals[i].after : settle.externals[i].before)) return false;
        return true;
    };
    // Without a database part, a change whose every file holds what it left is done.
    if (settle.token_less && settle.all_files_listed && all(true)) return true;
    if (settle.all_files_listed && all(false)) return false;
    undo_what_is_still_ours(settle, now, externals_now);
    return false;
}

}  // namespace

std::optional<std::string> file_digest_at(const fs::path& path) {
    if (!is_regular_file_at(path)) return std::nullopt;
    return sha256_file_hex(path);
}

std::optional<std::string> external_digest_at(const AppPaths& paths, const fs::path& path, bool database) {
    if (!database || !file_has_sqlite_header(path)) return file_digest_at(path);
    const auto busy = static_cast<int>(paths.waits.sqlite_busy.count());
    return "sqlite:" + foreign_database_content_digest(path, busy);
}

PairDigests current_pair_digests(const fs::path& codex_home) {
    return {file_digest_at(codex_home / "config.toml"), file_digest_at(codex_home / "auth.json")};
}

PairDigests pair_digests_of(const std::optional<std::string>& config, const std::optional<std::string>& auth) {
    PairDigests pair;
    if (config) pair.config = sha256_hex(*config);
    if (auth) pair.auth = sha256_hex(*auth);
    return pair;
}

ConfigChangeIntent::ConfigChangeIntent(const AppPaths& paths, const ConfigChange& change)
    : paths_(paths), record_path_(record_path(paths)) {
    // One that earlier operations could not settle blocks the changes of Codex's files, and only them.
    if (exists_at(record_path_)) settle_unfinished_change(paths);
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
    write_json_atomic(record_path_, record);
    codex_home_ = change.codex_home;
    operation_ = change.operation;
    all_files_listed_ = change.all_files_listed;
    auth_absent_between_ = change.auth_absent_between;
}

void ConfigChangeIntent::finish() {
    try {
        remove_file_durably(record_path_);
    } catch (const AppError& failure) {
        if (all_files_listed_) return;
        if (!exists_at(record_path_)) return;  // gone; only the flush of its folder failed
        throw AppError(failure.kind(), fmt::format("{}; the {} is undone at the next start", failure.text(), change_title(operation_)));
    }
    // A change of the home that finished since supersedes what an earlier settle noted there, once an
    // answer has carried it; one not answered yet stays for this change's own answer.
    try {
        if (!exists_at(notes_path(paths_))) return;
        Json notes = read_json_strict(notes_path(paths_), Json::array());
        if (!notes.is_array()) return;
        const std::string home = path_text(codex_home_);
        const auto before = notes.size();
        notes.erase(std::remove_if(notes.begin(), notes.end(),
                                   [&](const Json& note) { return text_key(note, "configDir") == home && true_member(note, "answered"); }),
                    notes.end());
        if (notes.size() == before) return;
        if (notes.empty())
            remove_file_durably(notes_path(paths_));
        else
            write_json_atomic(notes_path(paths_), notes);
    } catch (const AppError&) {
    }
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
    // A moment the pair's order allows, with no credential for Codex to send until the settle.
    const std::string_view auth_out =
        auth_absent_between_ && !exists_at(codex_home_ / "auth.json") ? "; auth.json stays out until then, so Codex sends no key" : "";
    return AppError(failure.kind(), fmt::format("{}; {}{}", failure.text(), *problem, auth_out));
}

AppError failure_after_complete_change(std::string_view operation, const AppError& failure) {
    return AppError(failure.kind(), fmt::format("the {} is complete, but {}", change_title(operation), failure.text()));
}

std::optional<std::string> unsettled_change_problem(const AppPaths& paths) {
    std::optional<Json> record;
    try {
        record = read_record(record_path(paths));
    } catch (const AppError& failure) {
        return failure.text();
    }
    if (!record) return std::nullopt;
    return string_member(*record, "undoError");
}

std::optional<std::string> unfinished_change_snapshot(const AppPaths& paths) {
    const std::optional<Json> record = read_record(record_path(paths));
    if (!record) return std::nullopt;
    return string_member(*record, "snapshotId");
}

std::vector<std::string> interrupted_change_notes(const AppPaths& paths) {
    std::vector<std::string> texts;
    const Json notes = read_json_or_default(notes_path(paths), Json::array());
    if (!notes.is_array()) return texts;
    for (const Json& note : notes)
        if (auto text = string_member(note, "text")) texts.push_back(std::move(*text));
    return texts;
}

std::vector<std::string> take_unanswered_change_notes(const AppPaths& paths, const fs::path& codex_home) {
    std::vector<std::string> texts;
    try {
        if (!exists_at(notes_path(paths))) return texts;
        Json notes = read_json_strict(notes_path(paths), Json::array());
        if (!notes.is_array()) return texts;
        const std::string home = path_text(codex_home);
        for (Json& note : notes) {
            const auto text = string_member(note, "text");
            if (!text || text_key(note, "configDir") != home || true_member(note, "answered")) continue;
            texts.push_back(*text);
            note["answered"] = true;
        }
        if (!texts.empty()) write_json_atomic(notes_path(paths), notes);
    } catch (const AppError&) {
        return {};
    }
    return texts;
}

void settle_unfinished_change(const AppPaths& paths) {
    bool done = false;
    settle_recorded_change(paths, done);
}

void settle_recorded_change(const AppPaths& paths, bool& done) {
    const fs::path path = record_path(paths);
    const std::optional<Json> found = read_record(path);
    if (!found) return;
    const Json& record = *found;
    const auto config_dir = string_member(record, "configDir");
    const auto snapshot_id = string_member(record, "snapshotId");
    Settle settle{paths, fs::path(*config_dir), std::string(text_key(record, "operation")), *snapshot_id,
                  files_from_record(record), string_member(record, "keyOrigin"), externals_from_record(record)};
    const std::string token = std::string(text_key(record, "commitToken"));
    settle.token_less = token.empty();
    settle.all_files_listed = member(record, "files") ? true_member(record, "allFilesListed") : true_member(record, "pairOnly");
    try {
        settle.committed = !token.empty() && config_change_committed(paths, token);
        done = settle_change(settle);
    } catch (const AppError& failure) {
        const std::string problem = fmt::format("an unfinished {} of {} could not be settled: {}; it is settled at a later start",
                                                change_title(settle.operation), *config_dir, failure.text());
        // Kept in the record, so the start-up diagnostics can name it while it waits.
        Json kept = record;
        kept["undoError"] = problem;
        try {
            write_json_atomic(path, kept);
        } catch (const AppError&) {
        }
        throw AppError(failure.kind(), problem);
    }
    remove_temporaries_beside_managed_files(settle.codex_home);
    // A copy a kill cut short leaves its temporary beside the external file too.
    for (const ChangedExternal& file : settle.externals) remove_stale_temporary_files(file.path.parent_path(), path_text(file.path.filename()));
    remove_file_durably(path);
}

void tidy_after_start(const AppPaths& paths) {
    try {
        settle_unfinished_change(paths);
    } catch (const AppError&) {
        // The record stays; the next mutating operation settles it or reports why it can't.
    }
    try {
        remove_orphan_backups(paths);
    } catch (const AppError&) {
    }
    remove_temporaries_beside_managed_files(paths.default_codex_home);
    remove_stale_temporary_files(paths.data_dir, kRecordName);
    remove_stale_temporary_files(paths.data_dir, kNotesName);
}

}  // namespace hl
