import { afterEach, describe, expect, test, vi } from "vitest";
import { INITIAL_STATE, Page, type PageState } from "../src/store/page";
import { followLaunch, LAUNCH_LOOK_MS } from "../src/store/runtime";
import { recordingCore } from "./stub_core";

const newPage = (state: Partial<PageState> = {}, confirm = (_text: string) => true) =>
  new Page({ confirm }, { ...INITIAL_STATE, ...state });

const toast = (page: Page) => {
  const shown = page.get().toast;
  return shown && { message: shown.message, error: shown.error };
};

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("a launch", () => {
  test("whose Codex ends with an error later is told with Codex's words", async () => {
    vi.useFakeTimers();
    let looks = 0;
    recordingCore({
      get_launch_outcome: () => (++looks < 3 ? { ended: false, failure: null } : { ended: true, failure: "Codex ended with status 1:\nError: boom" }),
    });
    const page = newPage();
    const following = followLaunch(page, { launchId: "abc" });
    for (let i = 0; i < 3; ++i) await vi.advanceTimersByTimeAsync(LAUNCH_LOOK_MS);
    await following;
    expect(looks).toBe(3);
    expect(toast(page)).toEqual({ message: "Codex 已退出：Codex ended with status 1:\nError: boom", error: true });
  });

  test("whose Codex ends well, or of the desktop (no launch id), says nothing more", async () => {
    vi.useFakeTimers();
    const sent = recordingCore({ get_launch_outcome: { ended: true, failure: null } });
    const page = newPage();
    await followLaunch(page, { launched: true });
    const following = followLaunch(page, { launchId: "abc" });
    await vi.advanceTimersByTimeAsync(LAUNCH_LOOK_MS);
    await following;
    expect([sent.length, page.get().toast]).toEqual([1, null]);
  });
});
