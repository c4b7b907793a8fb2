// How Codex is started (the runtime settings) and the start and stop buttons.
import { invokeOperation } from "../core";
import type { CodexDaemonOutcome, RuntimeSettings } from "../operations";
import { usePageState, type Page } from "./page";
import { perform } from "./stale";

export const useRuntime = () => usePageState((state) => state.runtime);

export const editRuntime = (page: Page, changes: Partial<RuntimeSettings>) =>
  page.set((state) => (state.runtime ? { runtime: { ...state.runtime, ...changes } } : {}));

export const saveRuntime = (page: Page) =>
  page.runBusy("save-runtime", async () => {
    const runtime = page.get().runtime;
    if (!runtime) return;
    await perform(page, "update_runtime_settings", { input: { ...runtime, ...page.configArgs() } });
    page.showToast("启动与会话策略已保存");
  });

export const launchCodex = (page: Page) =>
  page.runBusy("launch", async () => {
    await perform(page, "launch_codex", page.configArgs());
    page.showToast("Codex 已启动");
  });

export const stopCodex = (page: Page) =>
  page.runBusy("stop", async () => {
    const answer = await invokeOperation("stop_codex", page.configArgs());
    page.showToast(answer.stopped ? "Codex 已关闭" : "Codex 当前未运行");
  });

// Open Codex sessions keep the daemon that holds the previous key (or the providers it read): the
// core's answer says so, and the page offers to stop Codex.
export const offerCodexStop = async (page: Page, daemon: CodexDaemonOutcome | undefined) => {
  if (!daemon?.message || (daemon.action !== "sessionsOpen" && daemon.action !== "restartFailed")) return;
  if (page.confirm(`${daemon.message}\n\n现在关闭 Codex？`)) await stopCodex(page);
};
