import { afterEach, describe, expect, test, vi } from "vitest";
import { EMPTY_DRAFT, edit, fileRead } from "../src/lib/tomlDraft";
import type { CodexState } from "../src/operations";
import { INITIAL_STATE, Page, type PageState } from "../src/store/page";
import { applyRefresh, refreshAll } from "../src/store/refresh";
import { Store } from "../src/store/store";
import { stubCore } from "./stub_core";

const codexState = (codexDir: string, configText: string) => ({ codexDir, configText }) as CodexState;

const newPage = (state: Partial<PageState> = {}) => new Page({ confirm: () => true }, { ...INITIAL_STATE, ...state });

describe("the store", () => {
  test("listeners hear of a change that replaced a value, not of one that set the same values", () => {
    const store = new Store({ a: 1, list: [1] });
    const heard = vi.fn();
    const stop = store.subscribe(heard);
    store.set({ a: 1, list: store.get().list });
    expect(heard).not.toHaveBeenCalled();
    store.set((state) => ({ a: state.a + 1 }));
    store.set((state) => ({ a: state.a + 1 }));
    expect([store.get().a, heard.mock.calls.length]).toEqual([3, 2]);
    stop();
    store.set({ a: 4 });
    expect(heard).toHaveBeenCalledTimes(2);
  });
});

describe("applying a refresh", () => {
  afterEach(() => vi.unstubAllGlobals());

  test("answers replace what they answer; a failed read keeps what the page showed", () => {
    const before = newPage({ backups: [{ id: "kept" }], backupLimit: 20 }).get();
    const change = applyRefresh(before, {
      providers: [],
      about: { backupLimit: 7 } as never,
      codexState: codexState("/core/home", "x = 1\n"),
    });
    expect(change).not.toHaveProperty("backups");
    expect(change).toMatchObject({ providers: [], backupLimit: 7, codexHome: "/core/home" });
    expect(change.tomlDraft).toMatchObject({ text: "x = 1\n", home: "/core/home" });
    // An about without a limit leaves the field as it is.
    expect(applyRefresh(before, { about: {} as never })).not.toHaveProperty("backupLimit");
  });

  test("a typed Codex home and an edited TOML draft are the user's", () => {
    const draft = edit(fileRead(EMPTY_DRAFT, "/typed", "x = 1\n"), "x = 2\n");
    const change = applyRefresh(newPage({ codexHome: "/typed", tomlDraft: draft }).get(), {
      codexState: codexState("/typed", "x = 3\n"),
    });
    expect(change).not.toHaveProperty("codexHome");
    expect(change.tomlDraft).toMatchObject({ text: "x = 2\n", base: "x = 1\n", latest: "x = 3\n" });
  });

  test("answers meet the state as it is when they arrive, and a failed read still throws its name", async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    stubCore(async (command) => {
      await held;
      if (command === "list_backups") throw new Error("disk gone");
      if (command === "get_codex_state") return codexState("/core/home", "");
      return command === "list_saved_providers" ? [{ id: "p" }] : {};
    });
    const page = newPage();
    const refreshing = refreshAll(page);
    // Typed while the nine reads were out.
    page.set({ codexHome: "/typed" });
    release();
    await expect(refreshing).rejects.toThrow("部分数据刷新失败：备份");
    expect(page.get()).toMatchObject({ codexHome: "/typed", providers: [{ id: "p" }], backups: [] });
  });
});

describe("the page's services", () => {
  test("a toast's timer takes only that toast away; the same text again is a new toast", () => {
    const page = newPage();
    page.showToast("数据已刷新");
    const first = page.get().toast!;
    page.showToast("数据已刷新");
    const second = page.get().toast!;
    expect(second.serial).toBeGreaterThan(first.serial);
    page.expireToast(first.serial);
    expect(page.get().toast).toBe(second);
    page.expireToast(second.serial);
    expect(page.get().toast).toBeNull();
  });

  test("a busy action shows its key while it runs and its failure as an error toast", async () => {
    const page = newPage();
    let fail!: (error: Error) => void;
    const running = page.runBusy("save", () => new Promise((_, reject) => (fail = reject)));
    expect(page.get().busy.has("save")).toBe(true);
    fail(new Error("refused"));
    expect(await running).toBeUndefined();
    expect(page.get()).toMatchObject({ busy: new Set(), toast: { message: "refused", error: true } });
  });

  test.each([
    ["", {}],
    ["   ", {}],
    [" /home/me/.codex ", { configDir: "/home/me/.codex" }],
  ])("the Codex home %j is sent as %j", (home, expected) => {
    expect(newPage({ codexHome: home }).configArgs()).toEqual(expected);
  });
});
