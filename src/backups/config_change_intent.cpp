#include "backups/config_change_intent.h"

#include <fmt/core.h>

#include "backups/backup_manifest.h"
#include "backups/backup_restore.h"
#include "backups/backup_store.h"
#include "backups/backup_verify.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "storage/config_change_commits.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/hashing.h"
#include "util/json_fields.h"
#include "util/path_text.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRecordName = "pending-change.json";

fs::path record_path(const AppPaths& paths) { return paths.data_dir / kRecordName; }

std::optional<std::string> file_digest(const fs::path& path) {
    if (!is_regular_file_at(path)) return std::nullopt;
    return sha256_file_hex(path);
}

Json digest_json(const std::optional<std::string>& digest) { return digest ? Json(*digest) : Json(); }

Json pair_json(const PairDigests& pair) { return {{"auth", digest_json(pair.auth)}, {"config", digest_json(pair.config)}}; }

PairDigests pair_from_json(const Json& value) {
    PairDigests pair;
    if (const Json* pair_value = member(value, "auth"); pair_value && pair_value->is_string()) pair.auth = pair_value->get<std::string>();
    if (const Json* pair_value = member(value, "config"); pair_value && pair_value->is_string()) pair.config = pair_value->get<std::string>();
    return pair;
}

// Puts the Codex home back as the snapshot holds it. A snapshot that is gone or no longer verifies
// can't be restored from; the record is dropped then, since keeping it would block every change.
void undo_from_snapshot(const AppPaths& paths, const fs::path& codex_home, const std::string& snapshot_id) {
    OpenedBackup snapshot;
    try {
        snapshot = open_backup(paths, snapshot_id);
        verify_backup_manifest(paths, snapshot.record);
    } catch (const AppError&) {
        return;
    }
    restore_backup_files(paths, snapshot.directory, snapshot.record, codex_home, RestoreRole::Undo);
}

// The change as the user knows it, for the message of one that can't be undone.
std::string change_title(std::string_view operation) {
    static constexpr std::pair<std::string_view, std::string_view> kTitles[] = {
        {"restore-backup", "restore"},          {"switch-provider", "provider switch"},
        {"save-provider-toml", "config.toml save"}, {"toggle-mcp", "MCP server switch"},
        {"enable-instruction", "instruction change"}};
    for (const auto& [name, title] : kTitles)
        if (name == operation) return std::string(title);
    return std::string(operation);
}

void remove_temporaries_beside_managed_files(const fs::path& codex_home) {
    for (const std::string_view name : MANAGED_CONFIG_FILES) remove_stale_temporary_files(codex_home, name);
}

}  // namespace

PairDigests current_pair_digests(const fs::path& codex_home) {
    return {file_digest(codex_home / "config.toml"), file_digest(codex_home / "auth.json")};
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
    if (is_regular_file_at(record_path_)) settle_unfinished_change(paths);
    const Json record = {
        {"after", pair_json(change.after)},
        {"before", pair_json(change.before)},
        {"commitToken", change.commit_token},
        {"configDir", path_text(change.codex_home)},
        {"operation", change.operation},
        {"pairOnly", change.pair_only},
        {"snapshotId", change.snapshot_id},
    };
    // write_file_atomic flushes the file and its directory: the record is on disk before any change is.
    write_json_atomic(record_path_, record);
}

void ConfigChangeIntent::finish() { remove_file_durably(record_path_); }

void ConfigChangeIntent::abandon() noexcept {
    try {
        settle_unfinished_change(paths_);
    } catch (...) {
    }
}

std::optional<std::string> unsettled_change_problem(const AppPaths& paths) {
    const fs::path path = record_path(paths);
    if (!is_regular_file_at(path)) return std::nullopt;
    return string_member(read_json_or_default(path, Json()), "undoError");
}

void settle_unfinished_change(const AppPaths& paths) {
    const fs::path path = record_path(paths);
    if (!is_regular_file_at(path)) return;
    const Json record = read_json_or_default(path, Json());
    const auto config_dir = string_member(record, "configDir");
    const auto snapshot_id = string_member(record, "snapshotId");
    if (!record.is_object() || !config_dir || !snapshot_id) {
        remove_file_durably(path);  // nothing it says can be acted on
        return;
    }
    const fs::path codex_home(*config_dir);
    const std::string token = std::string(text_key(record, "commitToken"));
    const bool pair_only = true_member(record, "pairOnly");

    bool done = !token.empty() && config_change_committed(paths, token);
    if (!done && pair_only) {
        const PairDigests now = current_pair_digests(codex_home);
        done = now == pair_from_json(record.value("before", Json())) ||
               (token.empty() && now == pair_from_json(record.value("after", Json())));
    }
    if (!done) {
        try {
            undo_from_snapshot(paths, codex_home, *snapshot_id);
        } catch (const AppError& failure) {
            const std::string problem = fmt::format("an unfinished {} of {} could not be undone: {}",
                                                    change_title(text_key(record, "operation")), *config_dir, failure.text());
            // Kept in the record, so the start-up diagnostics can name it while it waits.
            Json kept = record;
            kept["undoError"] = problem;
            try {
                write_json_atomic(path, kept);
            } catch (const AppError&) {
            }
            throw AppError::message(problem);
        }
    }
    remove_temporaries_beside_managed_files(codex_home);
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
}

}  // namespace hl
