import { memo, useState } from "react";
import { Icon } from "../components/Icon";
import { Empty, PanelHead } from "../components/common";
import { WindowedList } from "../components/WindowedList";
import { BACKUP_LIMIT_HINT } from "../lib/backupLimit";
import { backupReason, formatTime } from "../lib/format";
import { restoreBackup, saveBackupLimit, useBackupLimit, useBackups } from "../store/backups";
import type { BackupRecord } from "../operations";
import { usePage, usePageState, type Page } from "../store/page";

export function BackupsView() {
  const page = usePage();
  const backups = useBackups();
  const limit = useBackupLimit();
  const busy = usePageState((state) => state.busy);
  const [limitRefused, setLimitRefused] = useState(false);

  return (
    <div className="view-stack">
      <div className="toolbar">
        <label className="inline-field">
          <span>每个 CODEX_HOME 保留</span>
          <input
            type="number"
            className="toolbar-input short"
            min={1}
            max={200}
            required
            aria-invalid={limitRefused}
            value={limit}
            onChange={(e) => {
              setLimitRefused(false);
              page.set({ backupLimit: e.target.value });
            }}
          />
        </label>
        {limitRefused && <span className="error-text small">{BACKUP_LIMIT_HINT}</span>}
        <button type="button" className="button primary" onClick={() => void saveBackupLimit(page, setLimitRefused)}>
          <Icon name="save" />
          保存
        </button>
      </div>
      <section className="panel">
        <PanelHead eyebrow="BACKUPS" title="备份记录" count={backups.length} />
        {backups.length === 0 ? (
          <Empty>暂无备份</Empty>
        ) : (
          <div className="table-scroll">
            <table className="table backups-table">
              <thead>
                <tr>
                  <th>时间</th>
                  <th>原因</th>
                  <th>文件</th>
                  <th>CODEX_HOME</th>
                  <th />
                </tr>
              </thead>
              <WindowedList
                table={{ columns: 5 }}
                items={backups}
                itemKey={backupKey}
                estimate={42}
                renderRow={(backup) => <BackupRow backup={backup} page={page} restoring={busy.has(`restore-${backup.id}`)} />}
              />
            </table>
          </div>
        )}
      </section>
    </div>
  );
}

const backupKey = (backup: BackupRecord) => backup.id;

// Drawn again only when its record or its busy mark changes.
const BackupRow = memo(function BackupRow({ backup, page, restoring }: { backup: BackupRecord; page: Page; restoring: boolean }) {
  return backup.unreadable != null ? (
    // Kept as it is, never pruned; its record says nothing to restore from.
    <tr data-backup={backup.id} data-unreadable="">
      <Cell text={backup.id} mono />
      <td className="ellipsis error-text">记录无法读取</td>
      <Cell text={backup.unreadable} />
      <td />
      <td />
    </tr>
  ) : (
    <tr data-backup={backup.id}>
      <td className="ellipsis">{formatTime(backup.createdAt)}</td>
      <td className="ellipsis" title={backup.reason}>
        {backupReason(backup.reason)}
      </td>
      <Cell text={backup.files && backup.files.length > 0 ? backup.files.join(", ") : "-"} />
      <Cell text={backup.configDir ?? ""} mono />
      <td>
        <button
          type="button"
          className="button secondary compact"
          disabled={restoring}
          onClick={() => void restoreBackup(page, backup)}
        >
          恢复
        </button>
      </td>
    </tr>
  );
});

// A cut text with its whole text on hover.
function Cell({ text, mono = false }: { text: string; mono?: boolean }) {
  return (
    <td className={mono ? "mono ellipsis" : "ellipsis"} title={text}>
      {text}
    </td>
  );
}
