#include "backups/config_change_settle.h"

#include <fmt/core.h>

#include "backups/auth_key_origin.h"
#include "backups/backup_manifest.h"
#include "backups/backup_restore.h"
#include "backups/backup_store.h"
#include "backups/backup_verify.h"
#include "backups/codex_credentials.h"
#include "backups/config_change_notes.h"
#include "backups/config_change_record.h"
#include "backups/pair_write_order.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/posix_files.h"
#include "storage/app_paths.h"
#include "storage/config_change_commits.h"
#include "util/app_error.h"
#include "util/path_text.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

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

std::string joined_names(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

// The one credential rule on the pair a settle keeps: where config.toml would send auth.json's key to
// another host than `key_home`, the one it was written for, the key goes; a table that would send the
// ChatGPT login elsewhere than OpenAI stops asking for it. A login always stays. What was done, for the note.
std::string keep_kept_credentials_home(const fs::path& codex_home, const std::optional<std::string>& key_home) {
    const PairTexts now{keep_file_bytes(codex_home / "config.toml"), keep_file_bytes(codex_home / "auth.json")};
    const SafePair safe = keep_credentials_home(now, key_home, now);
    if (safe.pair.config == now.config && safe.pair.auth == now.auth) return "";
    write_codex_pair(codex_home, now, safe.pair);
    std::string said;
    if (safe.key_taken_out) said += "; the API key in auth.json, written for another host, was taken out";
    for (const std::string& table : safe.tables_withheld)
        said += fmt::format("; [model_providers.{}] now says requires_openai_auth = false, so Codex sends it no "
                            "credential meant for another host",
                            table);
    return said;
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
// snapshot's key, that key. One the change had taken away for a moment comes back from the snapshot,
// login and all, as nothing newer stands there; the rule then keeps each credential at its host.
KeptAuth settle_kept_auth(const Settle& settle, const ChangedFile& auth, const std::optional<std::string>& now,
                          const std::optional<std::string>& earlier_config, const std::optional<std::string>& earlier_auth) {
    const std::optional<std::string> earlier_home = auth_key_home({earlier_config, earlier_auth}).origin;
    KeptAuth kept;
    if (now == auth.before) {
        kept.key_written_for = earlier_home;
    } else if (now == auth.after) {
        if (settle.key_origin) kept.key_written_for = settle.key_origin;
    } else if (auth.absent_between && !now) {
        kept.key_written_for = earlier_home;
        if (!earlier_auth) return kept;
        const std::optional<std::string> config = keep_file_bytes(settle.codex_home / "config.toml");
        const SafePair back = keep_credentials_home({config, earlier_auth}, earlier_home, {config, std::nullopt});
        write_codex_pair(settle.codex_home, {config, std::nullopt}, back.pair);
        kept.said = back.key_taken_out ? "; auth.json was put back without its API key, written for another host"
                                       : "; auth.json was put back";
        for (const std::string& table : back.tables_withheld)
            kept.said += fmt::format("; [model_providers.{}] now says requires_openai_auth = false, so Codex sends "
                                     "it no credential meant for another host",
                                     table);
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
        add_interrupted_change_note(settle.paths, settle.codex_home,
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
        // An undo puts back what its writer let through; the rule still keeps each credential at its host.
        const SafePair safe = keep_credentials_home(earlier, auth_key_home(earlier).origin, pair_now);
        write_codex_pair(home, pair_now, safe.pair);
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
    // Whichever files were kept, the pair left keeps each credential at its host: a key the change didn't
    // write belongs where Codex sends it as the pair stands (someone wrote it there since).
    std::optional<std::string> key_home =
        auth_key_home({keep_file_bytes(settle.codex_home / "config.toml"), keep_file_bytes(settle.codex_home / "auth.json")}).origin;
    if (auth_at < now.size()) {
        const KeptAuth auth = settle_kept_auth(settle, settle.files[auth_at], now[auth_at], earlier_config, earlier_auth);
        text += auth.said;
        if (auth.key_written_for) key_home = *auth.key_written_for;
    }
    text += keep_kept_credentials_home(settle.codex_home, key_home);
    text += fmt::format("; the backup of {} holds the earlier files", snapshot->record.created_at);
    add_interrupted_change_note(settle.paths, settle.codex_home, text);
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

void remove_temporaries_beside_managed_files(const fs::path& codex_home) {
    for (const std::string_view name : MANAGED_CONFIG_FILES) remove_stale_temporary_files(codex_home, name);
}

void settle_unfinished_change(const AppPaths& paths) {
    bool done = false;
    settle_recorded_change(paths, done);
}

void settle_recorded_change(const AppPaths& paths, bool& done) {
    const std::optional<RecordedChange> record = read_change_record(paths);
    if (!record) return;
    Settle settle{paths, record->codex_home, record->operation, record->snapshot_id, record->files, record->key_origin, record->externals};
    const std::string& token = record->commit_token;
    settle.token_less = token.empty();
    settle.all_files_listed = record->all_files_listed;
    try {
        settle.committed = !token.empty() && config_change_committed(paths, token);
        done = settle_change(settle);
    } catch (const AppError& failure) {
        const std::string problem = fmt::format("an unfinished {} of {} could not be settled: {}; it is settled at a later start",
                                                change_title(settle.operation), path_text(record->codex_home), failure.text());
        // Kept in the record, so the start-up diagnostics can name it while it waits.
        try {
            write_change_record_problem(paths, *record, problem);
        } catch (const AppError&) {
        }
        throw AppError(failure.kind(), problem);
    }
    remove_temporaries_beside_managed_files(settle.codex_home);
    // A copy a kill cut short leaves its temporary beside the external file too.
    for (const ChangedExternal& file : settle.externals) remove_stale_temporary_files(file.path.parent_path(), path_text(file.path.filename()));
    remove_file_durably(change_record_path(paths));
}

}  // namespace hl
