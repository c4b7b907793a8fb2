#include "sessions/session_sync_record.h"

#include "backups/backup_restore.h"
#include "backups/backup_store.h"
#include "platform/durable_files.h"
#include "platform/files.h"
#include "platform/json_files.h"
#include "sessions/rollout_rewrite.h"
#include "storage/app_paths.h"
#include "util/app_error.h"
#include "util/json_fields.h"
#include "util/path_text.h"

namespace hl {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRecordName = "pending-session-sync.json";

fs::path record_path(const AppPaths& paths) { return paths.data_dir / kRecordName; }

}  // namespace

SessionSyncRecord::SessionSyncRecord(const AppPaths& paths, const fs::path& codex_home, const std::string& snapshot_id,
                                     std::span<const fs::path> rollouts)
    : record_path_(record_path(paths)) {
    Json rollout_texts = Json::array();
    for (const fs::path& rollout : rollouts) rollout_texts.push_back(path_text(rollout));
    write_json_atomic(record_path_, Json{{"configDir", path_text(codex_home)},
                                         {"rollouts", std::move(rollout_texts)},
                                         {"snapshotId", snapshot_id}});
}

void SessionSyncRecord::finish() { remove_file_durably(record_path_); }

void settle_unfinished_session_sync(const AppPaths& paths) {
    const fs::path path = record_path(paths);
    remove_stale_temporary_files(paths.data_dir, kRecordName);
    if (!is_regular_file_at(path)) return;
    const Json record = read_json_or_default(path, Json());
    if (const auto snapshot_id = string_member(record, "snapshotId")) {
        OpenedBackup snapshot;
        bool readable = true;
        try {
            snapshot = open_backup(paths, *snapshot_id);
        } catch (const AppError&) {
            readable = false;  // nothing left to put back from; keeping the record would block every sync
        }
        if (readable) restore_external_files(paths.backups_dir, snapshot.record, paths.waits.copy_busy);
    }
    if (const Json* rollouts = member(record, "rollouts"); rollouts && rollouts->is_array()) {
        for (const Json& rollout : *rollouts) {
            if (rollout.is_string()) remove_rollout_temporaries(fs::path(rollout.get<std::string>()));
        }
    }
    remove_file_durably(path);
}

}  // namespace hl
