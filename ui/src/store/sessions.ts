// The last scan of the Codex home's sessions, the picks and filters over it, and the provider sync.
import type { SyncResult } from "../operations";
import { usePageState, type Page } from "./page";
import { offerCodexStop } from "./runtime";
import { NO_SCAN } from "./refresh";
import { readSessionScan, scanCountText, typedTarget } from "./sessionScan";
import { perform } from "./stale";

export const useSessions = () => usePageState((state) => state.sessions);
export const useSessionErrors = () => usePageState((state) => state.sessionErrors);
export const useSelectedSessions = () => usePageState((state) => state.selectedSessions);
export const useSessionSearch = () => usePageState((state) => state.sessionSearch);
export const useTargetProvider = () => usePageState((state) => state.targetProvider);
export const useMismatchOnly = () => usePageState((state) => state.mismatchOnly);

export const useSessionScan = () => usePageState((state) => state.sessionScan);

export const toggleSession = (page: Page, id: string) =>
  page.set(({ selectedSessions }) => {
    const next = new Set(selectedSessions);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return { selectedSessions: next };
  });

export const scanSessions = (page: Page) =>
  page.runBusy("scan-sessions", async () => {
    const answer = await readSessionScan(page);
    page.showToast(`已扫描 ${scanCountText(answer.sessions.length, answer.total)}`);
  });

export const syncSessions = (page: Page, all: boolean) =>
  page.runBusy("sync-sessions", async () => {
    const { selectedSessions: selected, sessionScan } = page.get();
    if (!all && selected.size === 0) {
      page.showToast("请先选择会话", true);
      return;
    }
    // The picks are ids of the home they were scanned in.
    if (!all && sessionScan?.home !== page.get().codexHome.trim()) {
      page.set(NO_SCAN);
      page.showToast("CODEX_HOME 已更改，请重新扫描会话", true);
      return;
    }
    // The question names the provider the sessions will carry, and exactly that one is sent. Without a
    // typed one, the core's target is the model_provider of config.toml as last read.
    const configured = page.get().codexState?.modelProvider ?? null;
    const target = typedTarget(page) ?? (all ? configured || undefined : undefined);
    if (all && !target) {
      page.showToast("请先填写目标 Provider（config.toml 未设置 model_provider）", true);
      return;
    }
    const question = all
      ? `将当前 CODEX_HOME 中全部会话的 Provider 改为“${target}”？`
      : `同步 ${selected.size} 个会话的 Provider？`;
    if (!page.confirm(question)) return;
    let answer: SyncResult;
    if (all) {
      answer = await perform(page, "sync_sessions_provider", { ...page.configArgs(), targetProvider: target });
    } else {
      answer = await perform(page, "sync_selected_sessions_provider", {
        input: { ...page.configArgs(), targetProvider: typedTarget(page), sessionIds: [...selected] },
      });
    }
    // A sync from a view without a scan shows the scan afterwards.
    if (page.get().sessionScan === null) await readSessionScan(page);
    page.showToast(`已更新 ${answer.changedDatabaseRows} 行、${answer.changedRolloutFiles.length} 个记录文件`);
    await offerCodexStop(page, answer.codexDaemon);
  });
