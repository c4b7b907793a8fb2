import { invokeOperation } from "../core";
import type {
  AboutInfo,
  BackupRecord,
  BuiltinPromptStatus,
  CodexState,
  ConfigArgs,
  ProviderRecord,
  RuntimeSettings,
  SavedPrompt,
  SkillsMcpState,
  StartupDiagnostics,
} from "../operations";

export interface RefreshedState {
  providers: ProviderRecord[];
  prompts: SavedPrompt[];
  builtins: BuiltinPromptStatus[];
  skillsState: SkillsMcpState;
  backups: BackupRecord[];
  codexState: CodexState;
  runtime: RuntimeSettings;
  about: AboutInfo;
  diagnostics: StartupDiagnostics;
}

// The pieces in the order they are applied, with the label a failed read shows.
export const REFRESH_PIECES: ReadonlyArray<[keyof RefreshedState, string]> = [
  ["providers", "Provider"],
  ["prompts", "Prompt"],
  ["builtins", "内置提示词"],
  ["skillsState", "Skill/MCP"],
  ["backups", "备份"],
  ["codexState", "Codex 配置"],
  ["runtime", "运行时"],
  ["about", "应用信息"],
  ["diagnostics", "启动诊断"],
];

export type RefreshOutcome = { [K in keyof RefreshedState]?: RefreshedState[K] };

export type RefreshPiece = keyof RefreshedState;

const READERS: { [K in RefreshPiece]: (config: ConfigArgs) => Promise<RefreshedState[K]> } = {
  providers: (config) => invokeOperation("list_saved_providers", config),
  prompts: (config) => invokeOperation("list_saved_prompts", config),
  builtins: (config) => invokeOperation("get_builtin_prompt_status", config),
  skillsState: (config) => invokeOperation("get_skills_mcp_state", config),
  backups: (config) => invokeOperation("list_backups", config),
  codexState: (config) => invokeOperation("get_codex_state", config),
  runtime: (config) => invokeOperation("get_runtime_settings", config),
  about: (config) => invokeOperation("get_about_info", config),
  diagnostics: (config) => invokeOperation("get_startup_diagnostics", config),
};

export const ALL_PIECES: readonly RefreshPiece[] = REFRESH_PIECES.map(([piece]) => piece);

// The pieces asked for go out at once; each answer or failure is kept so the caller applies every answer.
export async function readPieces(
  config: ConfigArgs,
  pieces: readonly RefreshPiece[] = ALL_PIECES,
): Promise<{ answers: RefreshOutcome; failed: string[] }> {
  const asked = REFRESH_PIECES.filter(([piece]) => pieces.includes(piece));
  const settled = await Promise.allSettled(asked.map(([piece]) => READERS[piece](config)));
  const answers: Record<string, unknown> = {};
  const failed: string[] = [];
  settled.forEach((outcome, index) => {
    const [piece, label] = asked[index];
    if (outcome.status === "fulfilled") answers[piece] = outcome.value;
    else failed.push(label);
  });
  return { answers: answers as RefreshOutcome, failed };
}

export const readEverything = (config: ConfigArgs) => readPieces(config);

export function refreshFailureText(failed: readonly string[]): string | null {
  return failed.length === 0 ? null : `部分数据刷新失败：${failed.join("、")}`;
}
