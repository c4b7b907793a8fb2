// The one place that says what each operation makes stale, and the runner every action sends through:
// after the operation answers, what it changed is read again for every view (the state and an unedited
// TOML editor, the backups list, the overview's counts, a shown session scan).
import { invokeOperation, type ArgsParameter } from "../core";
import type { RefreshPiece } from "../lib/refresh";
import type { OperationMap, OperationName } from "../operations";
import type { Page } from "./page";
import { refreshPieces } from "./refresh";
import { readSessionScan } from "./sessionScan";

// A refresh piece, or "sessions": the scan shown in 会话管理 (read again only when there is one).
export type Stale = RefreshPiece | "sessions";

// What a write to config.toml (with the backup taken before it) changes: everything read from the home,
// and the runtime settings, which record the active provider.
const CODEX_HOME: readonly Stale[] = [
  "codexState",
  "runtime",
  "providers",
  "prompts",
  "builtins",
  "skillsState",
  "backups",
  "diagnostics",
  "sessions",
];
const INSTRUCTION: readonly Stale[] = ["codexState", "prompts", "builtins", "backups", "diagnostics"];

// Every operation is named, so a new one is decided here. Reads stale nothing.
export const STALES: Record<OperationName, readonly Stale[]> = {
  check_online_update: [],
  check_skill_updates: [],
  delete_saved_prompt: ["prompts"],
  // A config-only row stands for what config.toml holds: the list is read against the home.
  delete_saved_provider: ["providers"],
  disable_instruction: INSTRUCTION,
  download_and_apply_update: ["about"],
  enable_instruction: INSTRUCTION,
  enable_instruction_template: INSTRUCTION,
  enable_saved_prompt: INSTRUCTION,
  export_providers: [],
  get_about_info: [],
  get_builtin_prompt_status: [],
  get_launch_outcome: [],
  get_codex_state: [],
  get_runtime_settings: [],
  get_session_sync_status: [],
  get_skills_mcp_state: [],
  get_startup_diagnostics: [],
  // Adds MCP servers to config.toml.
  import_existing_skills_mcp: ["skillsState", "codexState", "backups", "diagnostics"],
  import_providers: ["providers"],
  import_quayline_database: ["providers", "skillsState", "codexState", "backups", "diagnostics"],
  install_skill_github: ["skillsState"],
  install_skill_zip: ["skillsState"],
  launch_codex: [],
  list_backups: [],
  list_saved_prompts: [],
  list_saved_providers: [],
  preview_provider_switch: [],
  preview_provider_toml_save: [],
  // Its answer is the fresh status, with what each source said.
  refresh_builtin_prompts: [],
  remember_current_instruction: ["prompts"],
  restore_backup: CODEX_HOME,
  save_prompt: ["prompts"],
  // Editing the active provider changes its row, and what the overview names.
  save_provider: ["providers", "codexState"],
  save_provider_toml_config: CODEX_HOME,
  set_backup_limit: ["backups", "about"],
  stop_codex: [],
  switch_provider: CODEX_HOME,
  switch_provider_and_launch: CODEX_HOME,
  // The sync snapshots the home's files before it rewrites the sessions.
  sync_selected_sessions_provider: ["backups", "sessions"],
  sync_sessions_provider: ["backups", "sessions"],
  test_provider_connection: [],
  toggle_codex_mcp: ["skillsState", "codexState", "backups", "diagnostics"],
  toggle_codex_skill: ["skillsState"],
  update_codex_skill: ["skillsState"],
  update_runtime_settings: ["runtime"],
};

// Runs the operation, then reads again what it made stale. A failed read after a write that went through
// is reported by the refresh's own error (the write is not undone, and not reported as failed). A change
// that fails may still have gone through ("… is complete, but …", a switch whose launch failed): the
// views read again then too, and the operation's own error is the one reported.
export async function perform<K extends OperationName>(
  page: Page,
  command: K,
  ...args: ArgsParameter<K>
): Promise<OperationMap[K]["result"]> {
  let answer: OperationMap[K]["result"];
  try {
    answer = await invokeOperation(command, ...args);
  } catch (error) {
    await refreshStale(page, STALES[command]).catch(() => undefined);
    throw error;
  }
  await refreshStale(page, STALES[command]);
  return answer;
}

export async function refreshStale(page: Page, stale: readonly Stale[]): Promise<void> {
  const pieces = stale.filter((piece): piece is RefreshPiece => piece !== "sessions");
  await Promise.all([
    pieces.length > 0 ? refreshPieces(page, pieces) : undefined,
    stale.includes("sessions") && page.get().sessionScan !== null ? readSessionScan(page) : undefined,
  ]);
}
