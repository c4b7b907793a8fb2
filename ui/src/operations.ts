// The types of what the page sends and reads back. Which operation takes and answers which is
// OperationMap (operation_map.ts), generated from the core's declaration of its operations.

export type ConfigArgs = { configDir?: string };

export interface ProviderRecord {
  id: string;
  providerName: string;
  baseUrl: string;
  model: string;
  reasoningEffort: string;
  wireApi: string;
  apiKey?: string;
  hasApiKey: boolean;
  source: string;
  active: boolean;
  // Why a stored key can't be opened; the key is then unusable until entered again.
  apiKeyError?: string;
  // Set when Codex would refuse the configuration a switch to this provider writes.
  notSwitchableReason?: string;
}

// The form holds whatever keys the last edited record had; the core skips the ones it does not know.
// Its type names only those the page reads or sends, so a misspelt one fails to compile.
export interface ProviderForm {
  id: string;
  providerName: string;
  baseUrl: string;
  model: string;
  apiKey: string;
  wireApi: string;
  reasoningEffort: string;
  requiresOpenaiAuth: boolean;
  hasApiKey: boolean;
  // Kept from the edited record: its stored key can't be opened, so the form asks for it again.
  apiKeyError?: string;
}

export interface CodexState {
  codexDir: string;
  configExists: boolean;
  authExists: boolean;
  model: string | null;
  modelProvider: string | null;
  reasoningEffort: string | null;
  instructionEnabled: boolean;
  instructionFile: string | null;
  configText: string;
  [key: string]: unknown;
}

// Sent back whole on a save, with the keys the core only reports.
export interface RuntimeSettings {
  codexCommand: string;
  codexWorkdir: string;
  conversationMode: string;
  conversationProviderAlias: string;
  launcherAvailable?: boolean;
  configDir?: string;
}

export interface SkillEntry {
  id: string;
  name: string;
  description?: string;
  directory: string;
  enabled: boolean;
  toggleable: boolean;
  kind?: string;
  updateAvailable?: boolean;
  source?: unknown;
}

export interface McpServerEntry {
  id: string;
  name: string;
  serverConfig?: string;
  enabled: boolean;
}

export interface SkillsMcpState {
  skills: SkillEntry[];
  mcpServers: McpServerEntry[];
}

export interface SavedPrompt {
  id: string;
  title: string;
  filename: string;
  content: string;
  // Its text is the instruction file config.toml names now.
  active?: boolean;
}

export interface PromptForm {
  id: string;
  title: string;
  filename: string;
  content: string;
}

export interface BuiltinPromptStatus {
  id: string;
  title: string;
  description?: string;
  applied?: boolean;
  contentSource?: string;
  error?: string | null;
  available?: boolean;
}

export interface BackupRecord {
  id: string;
  createdAt?: string;
  reason?: string;
  files?: string[];
  configDir?: string;
}

export interface AboutInfo {
  name?: string;
  version?: string;
  runtime?: string;
  codexVersion?: string | null;
  codexPath?: string | null;
  dataDir?: string;
  configDir?: string;
  lastUpdate?: { message?: string } | null;
  backupLimit?: number;
}

export interface StartupCheck {
  id: string;
  ok: boolean;
  message: string;
  // How a check that did not pass is drawn: a warning, or only worth knowing.
  severity: "ok" | "info" | "warning";
}

export interface StartupDiagnostics {
  checks: StartupCheck[];
}

export interface SessionRecord {
  id: string;
  preview?: string | null;
  first_user_message?: string | null;
  model_provider?: string | null;
  projectPath?: string;
  projectName?: string;
  database?: string;
  mismatch?: boolean;
}

export interface SessionSyncStatus {
  // What the marks compare with: the typed target, else config.toml's model_provider ("" for none).
  targetProvider?: string | null;
  // Every thread; `sessions` may hold only the newest of each database.
  total: number;
  mismatch: number;
  sessions: SessionRecord[];
  errors: string[];
}

export interface SyncResult {
  changedDatabaseRows: number;
  changedRolloutFiles: string[];
}

export interface UpdateCheckResult {
  hasUpdate: boolean;
  version?: string;
  publishedAt?: string;
  message?: string;
  sameVersion?: boolean;
}

export type SkillsAnswer = { state: SkillsMcpState; message: string };
export type SkillUpdateCheck = SkillsMcpState & { errors?: string[] };
export type SkillsMcpImport = SkillsMcpState & { message?: string };
export type ExportedProviders = { fileName: string; content: string };
export type ImportedProviders = { imported: number; providers: ProviderRecord[] };
export type QuaylineImport = {
  savedProviders: ProviderRecord[];
  state: SkillsMcpState;
  providers: number;
  mcpServers: number;
  skills: number;
};
export type BackupLimit = { backupLimit: number };
export type CodexStopped = { stopped: boolean };
export type ConnectionTest = { ok: boolean; status: number; latencyMs: number; modelCount: number | null };

// Each operation's arguments and result, generated from the core's declaration of its operations.
export type { OperationMap } from "./operation_map";
import type { OperationMap } from "./operation_map";

export type OperationName = keyof OperationMap;

export const EMPTY_PROVIDER: ProviderForm = {
  id: "",
  providerName: "",
  baseUrl: "",
  model: "gpt-5.5",
  apiKey: "",
  wireApi: "responses",
  reasoningEffort: "high",
  requiresOpenaiAuth: true,
  hasApiKey: false,
};

export const EMPTY_PROMPT: PromptForm = { id: "", title: "", filename: "", content: "" };
