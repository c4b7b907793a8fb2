import type { BackupRecord } from "../operations";

export const MIN_BACKUP_LIMIT = 1;
export const MAX_BACKUP_LIMIT = 200;
export const BACKUP_LIMIT_HINT = `请输入 ${MIN_BACKUP_LIMIT} 到 ${MAX_BACKUP_LIMIT} 之间的整数`;

// The field's text as a limit, or null when it is empty, not a whole number or out of range.
export function parseBackupLimit(text: string | number): number | null {
  const trimmed = String(text).trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const limit = Number(trimmed);
  return limit >= MIN_BACKUP_LIMIT && limit <= MAX_BACKUP_LIMIT ? limit : null;
}

// The limit holds for each Codex home on its own: how many backups of all homes a new limit removes. One
// whose record can't be read is never removed.
export function backupsRemovedBy(limit: number, all: readonly BackupRecord[]): number {
  const perHome = new Map<string, number>();
  for (const backup of all) if (backup.unreadable == null) perHome.set(backup.configDir ?? "", (perHome.get(backup.configDir ?? "") ?? 0) + 1);
  let removed = 0;
  for (const count of perHome.values()) removed += Math.max(0, count - limit);
  return removed;
}
