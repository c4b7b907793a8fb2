// The types of what the page sends and reads back. Which operation takes and answers which is
// OperationMap (operation_map.ts), generated from the core's declaration of its operations.

export type ConfigArgs = { configDir?: string };

// The records the core's answers carry and the closed sets, generated from its declaration.
export * from "./result_records";
import type { ProviderRecord, ProviderSource, ReasoningEffort, SkillsMcpState, WireApi } from "./result_records";

// The form holds whatever keys the last edited record had; the core skips the ones it does not know.
// Its type names only those the page reads or sends, so a misspelt one fails to compile.
export interface ProviderForm {
  id: string;
  providerName: string;
  baseUrl: string;
  model: string;
  apiKey: string;
  wireApi: WireApi;
  reasoningEffort: ReasoningEffort;
  requiresOpenaiAuth: boolean;
  hasApiKey: boolean;
  // Kept from the edited record: its stored key can't be opened, so the form asks for it again.
  apiKeyError?: string;
  // Kept from the edited record: with hasApiKey, whether the key it keeps is the library's.
  source?: ProviderSource;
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
  // The Tidewell check: migrated providers whose key Tidewell sealed and that still have none.
  providers?: string[];
}

export interface StartupDiagnostics {
  checks: StartupCheck[];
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
