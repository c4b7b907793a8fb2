import { Icon } from "../components/Icon";
import { Empty, PanelHead } from "../components/common";
import { invokeOperation } from "../core";
import type { Frame } from "../frame";
import { formatTime } from "../lib/format";
import type { BackupRecord } from "../operations";

export function BackupsView(props: {
  frame: Frame;
  backups: BackupRecord[];
  setBackups: (list: BackupRecord[]) => void;
  limit: number | string;
  setLimit: (value: number | string) => void;
}) {
  const { frame } = props;

  // Sent as typed (an emptied field is 0); the core clamps it and answers with what it stored.
  const saveLimit = () =>
    frame.runBusy("backup-limit", async () => {
      const answer = await invokeOperation("set_backup_limit", { limit: Number(props.limit) });
      props.setLimit(answer.backupLimit);
      props.setBackups(await invokeOperation("list_backups", frame.configArgs()));
      frame.showToast("备份保留数量已保存");
    });
  const restore = (id: string) =>
    frame.runBusy(`restore-${id}`, async () => {
      if (!frame.confirm(`恢复备份 ${id}？`)) return;
      await invokeOperation("restore_backup", { ...frame.configArgs(), backupId: id });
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
            value={props.limit}
            onChange={(e) => props.setLimit(e.target.value)}
          />
        </label>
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
            <table className="table">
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
                    <td>{formatTime(backup.createdAt)}</td>
                    <td>{backup.reason}</td>
                    <td>{backup.files && backup.files.length > 0 ? backup.files.join(", ") : "-"}</td>
                    <td className="mono">{backup.configDir}</td>
                    <td>
                      <button
                        type="button"
                        className="button secondary compact"
                        disabled={frame.busy.has(`restore-${backup.id}`)}
                        onClick={() => void restore(backup.id)}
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
