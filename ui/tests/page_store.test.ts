import { afterEach, describe, expect, test, vi } from "vitest";
import { EMPTY_DRAFT, edit, fileRead } from "../src/lib/tomlDraft";
import type { BackupRecord, CodexState, ProviderRecord } from "../src/operations";
import { restoreBackup } from "../src/store/backups";
import { INITIAL_STATE, Page, type PageState } from "../src/store/page";
import { applyRefresh, refreshAll, startPage } from "../src/store/refresh";
import { switchProvider } from "../src/store/providers";
import { syncSessions } from "../src/store/sessions";
import { perform, STALES } from "../src/store/stale";
import { Store } from "../src/store/store";
import { saveToml } from "../src/store/toml";
import { recordingCore, stubCore } from "./stub_core";

const codexState = (codexDir: string, configText: string) => ({ codexDir, configText }) as CodexState;

const newPage = (state: Partial<PageState> = {}, confirm = (_text: string) => true) =>
  new Page({ confirm }, { ...INITIAL_STATE, ...state });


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

describe("actions check what they were started on before they write", () => {
  afterEach(() => vi.unstubAllGlobals());

  // The editor holds an edit of /a's "x = 1"; the save reads the file again first.
  test.each([
    ["the file unchanged", "/a", "x = 1\n", true, "config.toml 已保存"],
    ["the file changed and the user keeps it", "/a", "x = 9\n", false, null],
    ["the Codex home switched since the edit began", "/b", "x = 1\n", true, "CODEX_HOME 已切换，修改未保存到 /b"],
  ])("a TOML save with %s", async (_case, home, text, confirmed, toast) => {
    const sent = recordingCore({ get_codex_state: codexState(home, text) });
    const draft = edit(fileRead(EMPTY_DRAFT, "/a", "x = 1\n"), "x = 2\n");
    const page = newPage({ codexHome: "/a", tomlDraft: draft }, () => confirmed);
    await saveToml(page, () => {});
    const saves = sent.filter(([command]) => command === "save_provider_toml_config");
    const writes = toast === "config.toml 已保存";
    expect(saves.map(([, args]) => args)).toEqual(writes ? [{ input: { configDir: "/a", configText: "x = 2\n", apiKey: "" } }] : []);
    expect(page.get().toast?.message ?? null).toBe(toast);
  });

  test("syncing all sessions names and sends the configured provider, and without one sends nothing", async () => {
    const sent = recordingCore({
      sync_sessions_provider: { changedDatabaseRows: 2, changedRolloutFiles: [] },
      get_session_sync_status: { sessions: [], errors: [], total: 0, mismatch: 0 },
    });
    const asked: string[] = [];
    const confirm = (text: string) => asked.push(text) > 0;
    const configured = newPage({ codexState: { modelProvider: "tidy" } as CodexState }, confirm);
    await syncSessions(configured, true);
    expect(asked).toEqual(["将当前 CODEX_HOME 中全部会话的 Provider 改为“tidy”？"]);
    expect(sent.find(([command]) => command === "sync_sessions_provider")?.[1]).toEqual({ targetProvider: "tidy" });

    sent.length = 0;
    const unset = newPage({ codexState: { modelProvider: "" } as CodexState }, confirm);
    await syncSessions(unset, true);
    expect([sent, asked.length]).toEqual([[], 1]);
    expect(unset.get().toast).toMatchObject({ error: true, message: "请先填写目标 Provider（config.toml 未设置 model_provider）" });
  });

  // A running Codex daemon keeps the previous key while sessions are open: the page offers to stop Codex.
  test.each([
    ["sessionsOpen", true, true],
    ["sessionsOpen", false, false],
    ["restarted", true, false],
  ] as const)("a switch answered %s, the offer confirmed: %s, stops Codex: %s", async (action, confirmed, stops) => {
    const message = action === "sessionsOpen" ? "Open Codex sessions keep the previous provider and key until they are closed." : null;
    const sent = recordingCore({ switch_provider: { codexDaemon: { action, message } }, stop_codex: { stopped: true } });
    const asked: string[] = [];
    const page = newPage({}, (text) => asked.push(text) > 0 && confirmed);
    await switchProvider(page, { id: "beta" } as ProviderRecord, false);
    expect(asked).toEqual(message ? [`${message}\n\n现在关闭 Codex？`] : []);
    expect(sent.some(([command]) => command === "stop_codex")).toBe(stops);
  });
});

describe("what the one credential rule did or will do", () => {
  afterEach(() => vi.unstubAllGlobals());
  const withheld =
    "[model_providers.relay] now says requires_openai_auth = false: started on it, Codex would have sent auth.json's " +
    "credential to a host it wasn't made for";
  const sessionsOpen = "Codex sessions are open in this Codex home: they would keep the previous key";

  // What the preview says decides the question; the save's own refusal for open sessions offers the stop.
  // `reported`: what the editor's error box is given; `toast`: the last toast, null when none.
  const SAVED = { message: `config.toml 已保存 · ${withheld}`, error: false, warning: true };
  const STOP = `${sessionsOpen}\n\n关闭 Codex（包括它的后台服务）后再保存？`;
  const keyQuestion =
    /^保存后当前 Provider 的地址是 https:\/\/b\.test\/v1，[^]*API Key 将从 auth\.json 中移除[^]*\n\n保存后[^]*requires_openai_auth = false[^]*仍要保存？$/;
  test.each([
    ["a table withheld", { credentialNotes: [withheld] }, [], true,
      [`保存后（凭据只发往它所属的主机）：\n· ${withheld}\n\n仍要保存？`], ["save"], [null], SAVED],
    ["the key taken out, the question declined",
      { removesApiKey: true, baseUrl: "https://b.test/v1", credentialNotes: [withheld] }, [], false,
      [expect.stringMatching(keyQuestion)], [], [], null],
    ["a refusal", { refusal: "forced_login_method", credentialNotes: [] }, [], true,
      [], [], ["forced_login_method"], { message: "forced_login_method", error: true, warning: false }],
    ["sessions open, the stop accepted", {}, [sessionsOpen], true, [STOP], ["save", "stop", "save"], [null], SAVED],
    ["sessions open, the stop declined", {}, [sessionsOpen], false, [STOP], ["save"], [], null],
  ])("a TOML save with %s", async (_case, preview, refusals, confirmed, questions, sends, reported, toast) => {
    const refusing: string[] = [...refusals];
    const sent: string[] = [];
    stubCore(async (command) => {
      if (command === "get_codex_state") return codexState("/a", "x = 1\n");
      if (command === "preview_provider_toml_save") return preview;
      if (command === "stop_codex") sent.push("stop");
      if (command !== "save_provider_toml_config") return {};
      sent.push("save");
      const refusal = refusing.shift();
      if (refusal) throw new Error(refusal);
      return { ...codexState("/a", "x = 2\n"), credentialNotes: [withheld] };
    });
    const asked: string[] = [];
    const errors: Array<string | null> = [];
    const draft = edit(fileRead(EMPTY_DRAFT, "/a", "x = 1\n"), "x = 2\n");
    const page = newPage({ codexHome: "/a", tomlDraft: draft }, (text) => asked.push(text) > 0 && confirmed);
    await saveToml(page, (error) => errors.push(error));
    expect(asked).toEqual(questions);
    expect(sent).toEqual(sends);
    expect(errors).toEqual(reported);
    // The accepted stop's own toast comes before the save's.
    if (toast) expect(page.get().toast).toMatchObject(toast);
    else expect(page.get().toast).toBeNull();
  });

  test("said by a switch-and-launch's state or a restore, it comes with the toast as a warning", async () => {
    recordingCore({
      switch_provider_and_launch: { state: { ...codexState("/a", ""), credentialNotes: [withheld] }, launch: {} },
      restore_backup: { ...codexState("/a", ""), credentialNotes: [withheld] },
    });
    const page = newPage({ codexHome: "/a" });
    await switchProvider(page, { id: "p" } as ProviderRecord, true);
    expect(page.get().toast).toMatchObject({ message: `已切换并启动 Codex · ${withheld}`, error: false, warning: true });
    await restoreBackup(page, { id: "b", createdAt: "", reason: "" } as BackupRecord);
    expect(page.get().toast).toMatchObject({ message: `备份已恢复 · ${withheld}`, error: false, warning: true });
  });
});

describe("what settling an interrupted change kept", () => {
  afterEach(() => vi.unstubAllGlobals());
  const kept = "config.toml in /a changed after an interrupted restore; kept; the backup of 2026-12-15 holds the earlier files";

  test("comes with the toast of the action whose answer carried it, as a warning, and only that once", async () => {
    recordingCore({ switch_provider: { ...codexState("/a", "x = 1\n"), interruptedChanges: [kept] } });
    const page = newPage({ codexHome: "/a" });
    await switchProvider(page, { id: "p" } as ProviderRecord, false);
    expect(page.get().toast).toMatchObject({ message: `Provider 已切换 · ${kept}`, error: false, warning: true });
    recordingCore({ switch_provider: codexState("/a", "x = 1\n") });
    await switchProvider(page, { id: "p" } as ProviderRecord, false);
    expect(page.get().toast).toMatchObject({ message: "Provider 已切换", error: false, warning: false });
  });

  test("carried by the page's first read shows on its own", async () => {
    recordingCore({ get_codex_state: { ...codexState("/a", ""), interruptedChanges: [kept, "online.md kept"] } });
    const page = newPage();
    await startPage(page, () => true);
    expect(page.get().toast).toMatchObject({ message: `${kept} · online.md kept`, error: false, warning: true });
  });
});

describe("what an action makes stale is read again", () => {
  afterEach(() => vi.unstubAllGlobals());

  test("an MCP switch reads again the state, the backups, the skills and the checks; an unedited editor follows", async () => {
    const sent = recordingCore({
      toggle_codex_mcp: { skills: [], mcpServers: [] },
      get_codex_state: codexState("/a", "after = 1\n"),
      list_backups: [{ id: "new-backup" }],
    });
    const page = newPage({ codexHome: "/a", tomlDraft: fileRead(EMPTY_DRAFT, "/a", "before = 1\n") });
    await perform(page, "toggle_codex_mcp", { id: "m", enabled: false, configDir: "/a" });
    expect(sent.map(([command]) => command).sort()).toEqual(
      ["get_codex_state", "get_skills_mcp_state", "get_startup_diagnostics", "list_backups", "toggle_codex_mcp"].sort(),
    );
    expect(page.get().backups).toEqual([{ id: "new-backup" }]);
    expect(page.get().tomlDraft).toMatchObject({ text: "after = 1\n", base: "after = 1\n" });
  });

  test("every write that takes a backup reads the backups again", () => {
    for (const command of ["switch_provider", "switch_provider_and_launch", "save_provider_toml_config", "restore_backup",
      "toggle_codex_mcp", "enable_saved_prompt", "disable_instruction", "sync_sessions_provider",
      "sync_selected_sessions_provider"] as const)
      expect(STALES[command], command).toContain("backups");
  });

  test("a scan of another Codex home goes, with its selection", async () => {
    const scanned = {
      sessions: [{ id: "t1" }],
      sessionErrors: [],
      selectedSessions: new Set(["t1"]),
      sessionScan: { home: "/a", total: 1, targetProvider: "" },
    };
    const kept = applyRefresh(newPage(scanned).get(), {}, { configDir: "/a" });
    expect(kept).not.toHaveProperty("sessionScan");
    const moved = applyRefresh(newPage(scanned).get(), {}, { configDir: "/b" });
    expect(moved).toMatchObject({ sessions: [], sessionScan: null });
    expect(moved.selectedSessions?.size).toBe(0);

    // The field changed and was not applied yet: the picks are never sent to the other home.
    const sent = recordingCore({});
    const page = newPage({ ...scanned, codexHome: "/b" });
    await syncSessions(page, false);
    expect(sent).toEqual([]);
    expect(page.get()).toMatchObject({ sessionScan: null, toast: { error: true, message: "CODEX_HOME 已更改，请重新扫描会话" } });
  });
});
