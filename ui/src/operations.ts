// Every operation the page sends, with its arguments and its result as the page reads them. The
// names are the core's own (its operation table); a browser-independent test checks each key below
// against that table.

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
  [key: string]: unknown;
}

// The form holds whatever keys the last edited record had; the core skips the ones it does not know.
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
  [key: string]: unknown;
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
  [key: string]: unknown;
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
}

export interface PromptForm {
  id: string;
  title: string;
  filename: string;
  content: string;
  [key: string]: unknown;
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
  targetProvider?: string | null;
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

type SkillsAnswer = { state: SkillsMcpState; message: string };
type NoArgs = Record<string, never>;

export interface OperationMap {
  check_online_update: { args: { currentVersion?: string; includeCurrent: boolean }; result: UpdateCheckResult };
  check_skill_updates: { args: ConfigArgs; result: SkillsMcpState & { errors?: string[] } };
  delete_saved_prompt: { args: { id: string }; result: SavedPrompt[] };
  delete_saved_provider: { args: ConfigArgs & { id: string }; result: ProviderRecord[] };
  disable_instruction: { args: ConfigArgs & { deleteFile: boolean }; result: CodexState };
  download_and_apply_update: { args: { currentVersion?: string; allowCurrentVersion?: boolean }; result: unknown };
  enable_instruction: { args: ConfigArgs; result: CodexState };
  enable_instruction_template: { args: ConfigArgs & { templateId: string }; result: CodexState };
  enable_saved_prompt: { args: ConfigArgs & { id: string }; result: CodexState };
  export_providers: { args: { includeSecrets: boolean }; result: { fileName: string; content: string } };
  get_about_info: { args: ConfigArgs; result: AboutInfo };
  get_builtin_prompt_status: { args: ConfigArgs; result: BuiltinPromptStatus[] };
  get_codex_state: { args: ConfigArgs; result: CodexState };
  get_runtime_settings: { args: ConfigArgs; result: RuntimeSettings };
  get_session_sync_status: { args: ConfigArgs & { targetProvider?: string }; result: SessionSyncStatus };
  get_skills_mcp_state: { args: ConfigArgs; result: SkillsMcpState };
  get_startup_diagnostics: { args: ConfigArgs; result: StartupDiagnostics };
  import_existing_skills_mcp: { args: ConfigArgs; result: SkillsMcpState & { message?: string } };
  import_providers: { args: { bytes: string }; result: { imported: number; providers: ProviderRecord[] } };
  import_quayline_database: {
    args: ConfigArgs & { bytes: string };
    result: { savedProviders: ProviderRecord[]; state: SkillsMcpState; providers: number; mcpServers: number; skills: number };
  };
  install_skill_github: { args: ConfigArgs & { repository: string; branch?: string }; result: SkillsAnswer };
  install_skill_zip: { args: ConfigArgs & { fileName: string; bytes: string }; result: SkillsAnswer };
  launch_codex: { args: ConfigArgs; result: unknown };
  list_backups: { args: ConfigArgs; result: BackupRecord[] };
  list_saved_prompts: { args: NoArgs; result: SavedPrompt[] };
  list_saved_providers: { args: ConfigArgs; result: ProviderRecord[] };
  refresh_builtin_prompts: { args: ConfigArgs; result: BuiltinPromptStatus[] };
  remember_current_instruction: { args: ConfigArgs; result: unknown };
  restore_backup: { args: ConfigArgs & { backupId: string }; result: CodexState };
  save_prompt: { args: { prompt: PromptForm }; result: SavedPrompt };
  save_provider: { args: { provider: ProviderForm }; result: ProviderRecord };
  save_provider_toml_config: { args: { input: ConfigArgs & { configText: string; apiKey: string } }; result: CodexState };
  set_backup_limit: { args: { limit: number }; result: { backupLimit: number } };
  stop_codex: { args: ConfigArgs; result: { stopped: boolean } };
  switch_provider: { args: { input: ProviderRecord & ConfigArgs }; result: CodexState };
  switch_provider_and_launch: { args: { input: ProviderRecord & ConfigArgs }; result: unknown };
  sync_selected_sessions_provider: {
    args: { input: ConfigArgs & { targetProvider?: string; sessionIds: string[] } };
    result: SyncResult;
  };
  sync_sessions_provider: { args: ConfigArgs & { targetProvider?: string }; result: SyncResult };
  test_provider_connection: {
    args: { provider: ProviderForm };
    result: { ok: boolean; status: number; latencyMs: number; modelCount: number | null };
  };
  toggle_codex_mcp: { args: ConfigArgs & { id: string; enabled: boolean }; result: SkillsMcpState };
  toggle_codex_skill: { args: ConfigArgs & { id: string; enabled: boolean }; result: SkillsMcpState };
  update_codex_skill: { args: ConfigArgs & { id: string }; result: SkillsAnswer };
  update_runtime_settings: { args: { input: RuntimeSettings & ConfigArgs }; result: RuntimeSettings };
}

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
