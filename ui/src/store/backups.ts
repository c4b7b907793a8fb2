// The backups of every Codex home, and how many each may keep.
import { invokeOperation } from "../core";
import { BACKUP_LIMIT_HINT, backupsRemovedBy, parseBackupLimit } from "../lib/backupLimit";
import { backupReason, formatTime } from "../lib/format";
import type { BackupRecord } from "../operations";
import { usePageState, type Page } from "./page";
import { offerCodexStop, offeringCodexStop } from "./runtime";
import { perform } from "./stale";

export const useBackups = () => usePageState((state) => state.backups);
export const useBackupLimit = () => usePageState((state) => state.backupLimit);

// An empty or out-of-range field is refused here (the core would clamp it and prune at once); a lower
// limit that removes backups, of any Codex home, says how many and asks first. `refused` tells the view
// whether the field's text was refused.
export const saveBackupLimit = (page: Page, refused: (on: boolean) => void) =>
  page.runBusy("backup-limit", async () => {
    const limit = parseBackupLimit(page.get().backupLimit);
    refused(limit === null);
    if (limit === null) {
      page.showToast(BACKUP_LIMIT_HINT, true);
      return;
    }
    const removed = backupsRemovedBy(limit, await invokeOperation("list_backups", {}));
    if (removed > 0 && !page.confirm(`每个 CODEX_HOME 只保留最新的 ${limit} 个备份，将删除 ${removed} 个较旧的备份，删除后无法找回。继续？`))
      return;
    const answer = await perform(page, "set_backup_limit", { limit });
    page.set({ backupLimit: answer.backupLimit });
    page.showToast("备份保留数量已保存");
  });

export const restoreBackup = (page: Page, backup: BackupRecord) =>
  page.runBusy(`restore-${backup.id}`, async () => {
    // Named by when and why it was taken; the id only stands in for a missing time.
    const when = backup.createdAt ? formatTime(backup.createdAt) : backup.id;
    const question = `恢复 ${when} 的备份（原因：${backupReason(backup.reason)}）？恢复前会先备份当前的配置文件。`;
    if (!page.confirm(question)) return;
    const restored = await offeringCodexStop(page, "恢复", () =>
      perform(page, "restore_backup", { ...page.configArgs(), backupId: backup.id }),
    );
    if (!restored.done) return;
    page.showToast("备份已恢复", false, restored.value?.credentialNotes);
    await offerCodexStop(page, restored.value?.codexDaemon);
  });
