// How Codex is started (the runtime settings) and the start and stop buttons.
import { invokeOperation } from "../core";
import type { RuntimeSettings } from "../operations";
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
