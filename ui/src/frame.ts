// The page's views, how the sidebar names them, and how long a toast stays.
export type ViewId = "overview" | "providers" | "sessions" | "skills" | "prompts" | "backups" | "toml" | "settings";

export type UploadKind = "providers" | "quayline" | "zip";

export interface NavItem {
  id: ViewId;
  label: string;
  kicker: string;
}

export const NAV_ITEMS: readonly NavItem[] = [
  { id: "overview", label: "概览", kicker: "HARBORLITE CONSOLE" },
  { id: "providers", label: "供应商", kicker: "PROVIDER" },
  { id: "sessions", label: "会话管理", kicker: "PROVIDER SYNC" },
  { id: "skills", label: "技能和 MCP", kicker: "SKILLS / MCP" },
  { id: "prompts", label: "指令提示词", kicker: "MODEL_INSTRUCTIONS_FILE" },
  { id: "backups", label: "备份管理", kicker: "BACKUP MANAGER" },
  { id: "toml", label: "TOML 配置", kicker: "CODEX CONFIGURATION" },
  { id: "settings", label: "设置", kicker: "APPLICATION SETTINGS" },
];

export function navItem(id: string): NavItem {
  return NAV_ITEMS.find((item) => item.id === id) ?? NAV_ITEMS[0];
}

