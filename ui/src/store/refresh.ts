// The page's one read of everything: at start, after an action that changes much, and on 刷新.
import { errorText } from "../lib/errors";
import { ALL_PIECES, readPieces, refreshFailureText, type RefreshOutcome, type RefreshPiece } from "../lib/refresh";
import type { ConfigArgs } from "../operations";
import { fileRead } from "../lib/tomlDraft";
import type { Page, PageState } from "./page";

// What the answers change, given the state as it is when they arrive. Pieces that failed keep what the
// page showed. `config` is what the reads asked: a session scan of another Codex home goes, with its
// selection, so no id of one home is ever sent to another.
export function applyRefresh(state: PageState, answers: RefreshOutcome, config: ConfigArgs = {}): Partial<PageState> {
  const { codexState, about, ...lists } = answers;
  const change: Partial<PageState> = {};
  if (state.sessionScan !== null && state.sessionScan.home !== (config.configDir ?? "")) Object.assign(change, NO_SCAN);
  if (lists.providers) change.providers = lists.providers;
  if (lists.prompts) change.prompts = lists.prompts;
  if (lists.builtins) change.builtins = lists.builtins;
  if (lists.skillsState) change.skillsState = lists.skillsState;
  if (lists.backups) change.backups = lists.backups;
  if (lists.runtime) change.runtime = lists.runtime;
  if (lists.diagnostics) change.diagnostics = lists.diagnostics;
  if (codexState) {
    change.codexState = codexState;
    // An unedited TOML editor follows the file; an edited one keeps its text and learns what changed.
    change.tomlDraft = fileRead(state.tomlDraft, codexState.codexDir, codexState.configText ?? "");
    // The field shows the home the core chose only while it is empty: a path typed while the reads were
    // out is the user's.
    if (state.codexHome === "" && codexState.codexDir) change.codexHome = codexState.codexDir;
  }
  if (about) {
    change.about = about;
    if (typeof about.backupLimit === "number") change.backupLimit = about.backupLimit;
  }
  return change;
}

export const NO_SCAN: Partial<PageState> = { sessions: [], sessionErrors: [], selectedSessions: new Set(), sessionScan: null };

// Reads the pieces asked (all by default) and applies every answer that came; throws the names of the
// reads that failed.
export async function refreshPieces(page: Page, pieces?: readonly RefreshPiece[]): Promise<void> {
  const config = page.configArgs();
  const { answers, failed } = await readPieces(config, pieces);
  const answered = failed.length < (pieces ?? ALL_PIECES).length;
  page.set((state) => ({ ...applyRefresh(state, answers, config), coreAnswered: state.coreAnswered || answered }));
  const failure = refreshFailureText(failed);
  if (failure) throw new Error(failure);
}

export const refreshAll = (page: Page) => refreshPieces(page);

// 刷新 in the top bar (and leaving the CODEX_HOME field).
export const refreshWithToast = (page: Page) =>
  page.runBusy("refresh", async () => {
    await refreshAll(page);
    page.showToast("数据已刷新");
  });

// The first read opens the page's own frame, answered or not; a failure shows as the error toast.
export async function startPage(page: Page, live: () => boolean): Promise<void> {
  try {
    await refreshAll(page);
  } catch (error) {
    if (live()) page.showToast(errorText(error), true);
  } finally {
    if (live()) {
      page.set({ ready: true });
      page.showNotices();
    }
  }
}
