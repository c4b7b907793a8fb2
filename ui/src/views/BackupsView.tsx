import { useState } from "react";
import { Icon } from "../components/Icon";
import { Empty, PanelHead } from "../components/common";
import { invokeOperation } from "../core";
import type { Frame } from "../frame";
import { BACKUP_LIMIT_HINT, backupsRemovedBy, parseBackupLimit } from "../lib/backupLimit";
import { backupReason, formatTime } from "../lib/format";
import type { BackupRecord } from "../operations";

export function BackupsView(props: {
  frame: Frame;
  backups: BackupRecord[];
  setBackups: (list: BackupRecord[]) => void;
  limit: number | string;
  setLimit: (value: number | string) => void;
}) {
  const { frame } = props;
  const [limitRefused, setLimitRefused] = useState(false);

  // An empty or out-of-range field is refused here (the core would clamp it and prune at once); a
  // lower limit that removes backups, of any Codex home, says how many and asks first.
  const saveLimit = () =>
    frame.runBusy("backup-limit", async () => {
      const limit = parseBackupLimit(props.limit);
      setLimitRefused(limit === null);
      if (limit === null) {
        frame.showToast(BACKUP_LIMIT_HINT, true);
        return;
      }
      const removed = backupsRemovedBy(limit, await invokeOperation("list_backups", {}));
      if (removed > 0 && !frame.confirm(`每个 CODEX_HOME 只保留最新的 ${limit} 个备份，将删除 ${removed} 个较旧的备份，删除后无法找回。继续？`))
        return;
      const answer = await invokeOperation("set_backup_limit", { limit });
      props.setLimit(answer.backupLimit);
      props.setBackups(await invokeOperation("list_backups", frame.configArgs()));
      frame.showToast("备份保留数量已保存");
    });
  const restore = (backup: BackupRecord) =>
    frame.runBusy(`restore-${backup.id}`, async () => {
      // Named by when and why it was taken; the id only stands in for a missing time.
      const when = backup.createdAt ? formatTime(backup.createdAt) : backup.id;
      const question = `恢复 ${when} 的备份（原因：${backupReason(backup.reason)}）？恢复前会先备份当前的配置文件。`;
      if (!frame.confirm(question)) return;
      await invokeOperation("restore_backup", { ...frame.configArgs(), backupId: backup.id });
      await frame.refreshAll();
      frame.showToast("备份已恢复");
    });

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
            value={props.limit}
            onChange={(e) => {
              setLimitRefused(false);
              props.setLimit(e.target.value);
            }}
          />
        </label>
        {limitRefused && <span className="error-text small">{BACKUP_LIMIT_HINT}</span>}
        <button type="button" className="button primary" onClick={saveLimit}>
          <Icon name="save" />
          保存
        </button>
      </div>
      <section className="panel">
        <PanelHead eyebrow="BACKUPS" title="备份记录" count={props.backups.length} />
        {props.backups.length === 0 ? (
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
              <tbody>
                {props.backups.map((backup) => (
                  <tr key={backup.id} data-backup={backup.id}>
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
                        disabled={frame.busy.has(`restore-${backup.id}`)}
                        onClick={() => void restore(backup)}
                      >
                        恢复
                      </button>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </section>
    </div>
  );
}

// A cut text with its whole text on hover.
function Cell({ text, mono = false }: { text: string; mono?: boolean }) {
  return (
    <td className={mono ? "mono ellipsis" : "ellipsis"} title={text}>
      {text}
    </td>
  );
}
