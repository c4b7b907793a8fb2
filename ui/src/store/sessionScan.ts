// Reading the sessions of the Codex home the page names: by 扫描, and again after an action that staled a
// shown scan (a switch changes what the marks compare with; a sync, the providers).
import { invokeOperation } from "../core";
import type { SessionSyncStatus } from "../operations";
import type { Page } from "./page";

// The typed target; without one the core compares with what a sync would write (config.toml's provider).
export const typedTarget = (page: Page) => page.get().targetProvider.trim() || undefined;

// The scan's answer, kept with the home it was asked of. A new scan starts a new selection.
export async function readSessionScan(page: Page): Promise<SessionSyncStatus> {
  const home = page.get().codexHome.trim();
  const answer = await invokeOperation("get_session_sync_status", { ...page.configArgs(), targetProvider: typedTarget(page) });
  page.set((state) => {
    // The field changed while the scan was out: the answer is of a home the page no longer names.
    if (state.codexHome.trim() !== home) return {};
    return {
      sessions: answer.sessions,
      sessionErrors: answer.errors,
      selectedSessions: new Set(),
      sessionScan: { home, total: answer.total, targetProvider: answer.targetProvider ?? "" },
    };
  });
  return answer;
}

// "500 / 650 个会话" when the list is cut.
export function scanCountText(listed: number, total: number): string {
  return listed < total ? `${listed} / ${total} 个会话` : `${listed} 个会话`;
}
