// How Codex is started (the runtime settings) and the start and stop buttons.
import { invokeOperation } from "../core";
import { errorText } from "../lib/errors";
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
    const launched = await offeringCodexStop(page, "启动", () => perform(page, "launch_codex", page.configArgs()));
    if (!launched.done) return;
    page.showToast("Codex 已启动");
    void followLaunch(page, launched.value);
  });

// How long after a launch, and how often, the page asks what became of Codex.
export const LAUNCH_FOLLOW_MS = 60_000;
export const LAUNCH_LOOK_MS = 1000;

// A launch counts once Codex has run through the core's watch; a Codex that ends with an error later
// (one slower to fail) is told too, with its words, while the page follows the launch.
export async function followLaunch(page: Page, launched: unknown): Promise<void> {
  const launchId = (launched as { launchId?: unknown } | null)?.launchId;
  if (typeof launchId !== "string") return;
  const until = Date.now() + LAUNCH_FOLLOW_MS;
  while (Date.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, LAUNCH_LOOK_MS));
    const outcome = await invokeOperation("get_launch_outcome", { launchId }).catch(() => null);
    if (!outcome) return;
    if (!outcome.ended) continue;
    if (outcome.failure) page.showToast(`Codex 已退出：${outcome.failure}`, true);
    return;
  }
}

const stopCodexNow = async (page: Page) => {
  const answer = await invokeOperation("stop_codex", page.configArgs());
  page.showToast(answer.stopped ? "Codex 已关闭" : "Codex 当前未运行");
};

export const stopCodex = (page: Page) => page.runBusy("stop", () => stopCodexNow(page));

// The start of the core's refusal to change config.toml and auth.json while a Codex session is open:
// Codex's app-server daemon, which all its sessions share, would keep the previous key for new ones too.
const SESSIONS_OPEN = "Codex sessions are open in this Codex home: ";

export type Offered<T> = { done: true; value: T } | { done: false };

// Sends `change`; when the core refuses it because Codex sessions are open, asks (with the core's words)
// whether to stop Codex, its daemon included, and then sends it again; a no sends nothing more.
export async function offeringCodexStop<T>(page: Page, action: string, change: () => Promise<T>): Promise<Offered<T>> {
  try {
    return { done: true, value: await change() };
  } catch (error) {
    const text = errorText(error);
    if (!text.startsWith(SESSIONS_OPEN)) throw error;
    if (!page.confirm(`${text}\n\n关闭 Codex（包括它的后台服务）后再${action}？`)) return { done: false };
    await stopCodexNow(page);
    return { done: true, value: await change() };
  }
}

// Open Codex sessions keep the daemon that holds the previous key (or the providers it read): the
// core's answer says so, and the page offers to stop Codex.
export const offerCodexStop = async (page: Page, daemon: CodexDaemonOutcome | undefined) => {
  if (!daemon?.message || (daemon.action !== "sessionsOpen" && daemon.action !== "restartFailed")) return;
  if (page.confirm(`${daemon.message}\n\n现在关闭 Codex？`)) await stopCodexNow(page);
};
