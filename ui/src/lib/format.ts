// Small text helpers shared by the views.

export function formatTime(text: string | null | undefined): string {
  if (!text) return "-";
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  return date.toLocaleString("zh-CN");
}

export function baseName(path: string | null | undefined): string {
  if (!path) return "-";
  const trimmed = path.replace(/[\\/]+$/, "");
  const last = trimmed.split(/[\\/]/).pop() ?? "";
  return last === "" ? path : last;
}

// Backup reasons are the core's tags; the page shows them in words and an unknown tag as sent.
const BACKUP_REASONS: Record<string, string> = {
  "switch-provider": "切换 Provider",
  "save-provider-toml": "保存 config.toml",
  "toggle-mcp": "切换 MCP 服务",
  "enable-instruction": "启用指令",
  "disable-instruction": "禁用指令",
  "refresh-builtin-prompt": "刷新内置模板",
  "session-provider-sync": "同步会话 Provider",
  "pre-restore": "恢复前备份",
  "pre-single-file-restore": "恢复单个文件前备份",
};

export function backupReason(tag: string | null | undefined): string {
  if (!tag) return "-";
  return BACKUP_REASONS[tag] ?? tag;
}
