import { afterEach, describe, expect, test, vi } from "vitest";
import { noticesOf } from "../src/lib/notices";
import type { CodexState, ProviderRecord } from "../src/operations";
import { INITIAL_STATE, Page, type PageState } from "../src/store/page";
import { refreshBuiltins } from "../src/store/prompts";
import { saveProvider, switchProvider, testProviderConnection } from "../src/store/providers";
import { followLaunch, LAUNCH_LOOK_MS } from "../src/store/runtime";
import { syncSessions } from "../src/store/sessions";
import { checkSkillUpdates } from "../src/store/skills";
import { recordingCore } from "./stub_core";

const newPage = (state: Partial<PageState> = {}, confirm = (_text: string) => true) =>
  new Page({ confirm }, { ...INITIAL_STATE, ...state });


const toast = (page: Page) => {
  const shown = page.get().toast;
  return shown && { message: shown.message, error: shown.error, warning: shown.warning };
};

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("what an answer tells of that was not done", () => {
  test.each([
    ["a sync's errors", { changedDatabaseRows: 0, changedRolloutFiles: [], errors: ["t1 is open: left as it was"] }, ["t1 is open: left as it was"]],
    ["a withheld key", { status: 200, keyWithheld: "not sent over plain http" }, ["not sent over plain http"]],
    ["a switch-and-launch's state", { state: { loginWithheld: "no login sent" }, launch: {} }, ["no login sent"]],
    ["a daemon left with the old key", { codexDaemon: { action: "sessionsOpen", message: "sessions keep the old key" } }, ["sessions keep the old key"]],
    ["a daemon restarted", { codexDaemon: { action: "restarted", message: "restarted" } }, []],
    ["templates whose refresh failed", [{ title: "A", error: "HTTP 404" }, { title: "B", error: null }], ["A：HTTP 404"]],
    ["a list of providers", [{ id: "p", apiKeyError: "sealed" }], []],
    ["what the credential rule changed in an MCP toggle", { mcpServers: [], credentialNotes: ["[model_providers.b] asks no more"] }, ["[model_providers.b] asks no more"]],
    ["an empty errors list", { errors: [] }, []],
  ])("%s", (_case, answer, notes) => {
    expect(noticesOf(answer)).toEqual(notes);
  });

  test("a sync that left a session as it was is a warning with the reason, never a green count", async () => {
    recordingCore({
      sync_selected_sessions_provider: { changedDatabaseRows: 0, changedRolloutFiles: [], errors: ["session t1 is open in Codex: left as it was"] },
      get_session_sync_status: { sessions: [], errors: [], total: 0, mismatch: 0 },
    });
    const page = newPage({ codexHome: "/a", selectedSessions: new Set(["t1"]), sessionScan: { home: "/a", total: 1, targetProvider: "" } });
    await syncSessions(page, false);
    expect(toast(page)).toEqual({
      message: "已更新 0 行、0 个记录文件 · session t1 is open in Codex: left as it was",
      error: false,
      warning: true,
    });
  });

  test("a connection test that withheld the key says so; one that sent it is green", async () => {
    recordingCore({ test_provider_connection: { status: 200, latencyMs: 5, modelCount: null, keyWithheld: "key not sent" } });
    const page = newPage();
    await testProviderConnection(page);
    expect(toast(page)).toEqual({ message: "HTTP 200 · 5 ms · key not sent", error: false, warning: true });
    recordingCore({ test_provider_connection: { status: 200, latencyMs: 5, modelCount: 3 } });
    await testProviderConnection(page);
    expect(toast(page)).toEqual({ message: "HTTP 200 · 5 ms · 3 个模型", error: false, warning: false });
  });

  test("a skill update check names each failure", async () => {
    recordingCore({ check_skill_updates: { skills: [], mcpServers: [], mcpServersProblem: null, errors: ["demo: HTTP 404"] } });
    const page = newPage();
    await checkSkillUpdates(page);
    expect(toast(page)).toEqual({ message: "1 项检查失败 · demo: HTTP 404", error: false, warning: true });
  });

  test.each([
    ["every template failed", [{ title: "A", error: "HTTP 500" }, { title: "B", error: "timeout" }], { message: "内置模板刷新失败 · A：HTTP 500 · B：timeout", error: true, warning: false }],
    ["one failed", [{ title: "A", error: "HTTP 500" }, { title: "B", error: null }], { message: "内置模板已刷新，1 个失败 · A：HTTP 500", error: false, warning: true }],
    ["none failed", [{ title: "A", error: null }], { message: "内置模板已刷新", error: false, warning: false }],
  ])("a template refresh in which %s", async (_case, answer, shown) => {
    recordingCore({ refresh_builtin_prompts: answer });
    const page = newPage();
    await refreshBuiltins(page);
    expect(toast(page)).toEqual(shown);
  });
});

describe("a change that fails", () => {
  test("is followed by a read of what it may have changed, and its own error is the one shown", async () => {
    const sent = recordingCore({
      switch_provider_and_launch: () => {
        throw new Error("配置已切换，但 Codex 启动失败: Codex launch failed: no terminal");
      },
      get_codex_state: () => {
        throw new Error("unreadable");
      },
    });
    const page = newPage({ codexHome: "/a" });
    await switchProvider(page, { id: "beta" } as ProviderRecord, true);
    expect(sent.map(([command]) => command)).toContain("list_saved_providers");
    expect(toast(page)).toEqual({ message: "配置已切换，但 Codex 启动失败: Codex launch failed: no terminal", error: true, warning: false });
  });
});

describe("a switch that would move a table the user wrote aside", () => {
  const kept = "config.toml's table [model_providers.OpenAI] is no saved provider's: it is kept whole as [model_providers.OpenAI-kept]";

  test.each([
    ["declined: nothing is switched, nothing is said", false, [], null],
    ["agreed: switched, and the toast says where the table went", true, ["switch_provider"],
      { message: `Provider 已切换 · ${kept}`, error: false, warning: true }],
  ])("is asked first, naming the table; %s", async (_case, confirmed, writes, shown) => {
    const sent = recordingCore({
      preview_provider_switch: { changed: true, configDir: "/a", diff: [], provider: {}, tableKept: kept },
      switch_provider: { codexDir: "/a", tableKept: kept },
    });
    const asked: string[] = [];
    const page = newPage({ codexHome: "/a" }, (text) => asked.push(text) > 0 && confirmed);
    await switchProvider(page, { id: "relay" } as ProviderRecord, false);
    expect(asked).toHaveLength(1);
    expect(asked[0]).toContain(kept);
    expect(sent.map(([command]) => command).filter((command) => command.startsWith("switch"))).toEqual(writes);
    expect(toast(page)).toEqual(shown);
  });

  test("nothing of the user's moved, or a preview that fails: the switch goes ahead unasked", async () => {
    for (const preview of [{ changed: true, configDir: "/a", diff: [], provider: {} }, () => { throw new Error("refused"); }]) {
      const sent = recordingCore({ preview_provider_switch: preview, switch_provider: { codexDir: "/a" } });
      const asked: string[] = [];
      await switchProvider(newPage({ codexHome: "/a" }, (text) => asked.push(text) > 0), { id: "relay" } as ProviderRecord, false);
      expect(asked).toEqual([]);
      expect(sent.map(([command]) => command)).toContain("switch_provider");
    }
  });
});

describe("saving the active provider", () => {
  const active = { id: "relay", providerName: "Relay", baseUrl: "https://relay.test/v1", model: "m", wireApi: "responses",
    reasoningEffort: "high", requiresOpenaiAuth: true, apiKey: "", hasApiKey: true, source: "saved+config", active: true } as ProviderRecord;

  test.each([
    ["yes", true, ["save_provider", "switch_provider"], { message: "Provider 已切换", error: false, warning: false }],
    ["no", false, ["save_provider"], { message: "Provider 已保存 · Codex 仍在使用之前的API Key，直到再次切换到“Relay”", error: false, warning: true }],
  ])("with a new key offers to give it to Codex; %s", async (_case, confirmed, writes, shown) => {
    const sent = recordingCore({ save_provider: active, list_saved_providers: [active], switch_provider: { codexDir: "/a" } as CodexState });
    const asked: string[] = [];
    const page = newPage({ codexHome: "/a", providers: [active], providerForm: { ...active, apiKey: "sk-new" } }, (text) => asked.push(text) > 0 && confirmed);
    await saveProvider(page, () => {});
    expect(asked).toEqual(["Provider 已保存。Codex 仍在使用“Relay”之前的API Key，直到再次切换到它。现在切换，让 Codex 使用新的API Key？"]);
    expect(sent.map(([command]) => command).filter((command) => writes.includes(command) || command.startsWith("switch"))).toEqual(writes);
    expect(toast(page)).toEqual(shown);
  });

  test("with a new model asks though the list read after the save no longer marks it", async () => {
    const sent = recordingCore({ save_provider: { ...active, model: "m2" }, list_saved_providers: [{ ...active, model: "m2", active: false }] });
    const asked: string[] = [];
    const page = newPage({ codexHome: "/a", providers: [active], providerForm: { ...active, model: "m2" } }, (text) => asked.push(text) > 0);
    await saveProvider(page, () => {});
    expect(asked).toEqual(["Provider 已保存。Codex 仍在使用“Relay”之前的设置，直到再次切换到它。现在切换，让 Codex 使用新的设置？"]);
    const switched = sent.find(([command]) => command === "switch_provider")?.[1].input as ProviderRecord;
    expect([switched.id, switched.model, switched.source]).toEqual(["relay", "m2", "saved"]);
  });

  test("without a change Codex uses asks nothing", async () => {
    recordingCore({ save_provider: active, list_saved_providers: [active] });
    const asked: string[] = [];
    const page = newPage({ providers: [active], providerForm: { ...active } }, (text) => asked.push(text) > 0);
    await saveProvider(page, () => {});
    expect([asked, toast(page)]).toEqual([[], { message: "Provider 已保存", error: false, warning: false }]);
  });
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
    expect(toast(page)).toEqual({ message: "Codex 已退出：Codex ended with status 1:\nError: boom", error: true, warning: false });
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

describe("an address moved to another origin without a new key", () => {
  const saved = { id: "relay", providerName: "Relay", baseUrl: "https://relay.test/v1", model: "m", wireApi: "responses",
    reasoningEffort: "high", requiresOpenaiAuth: true, apiKey: "", hasApiKey: true, source: "saved" } as ProviderRecord;
  const form = { ...saved, baseUrl: "https://new.test:8443/v1", editedId: "relay" };

  test.each([
    // The answers to "use it for the new address too?" and then "save without it?".
    ["kept", [true], "keep", { message: "Provider 已保存", error: false, warning: false }],
    ["dropped", [false, true], "drop", { message: "Provider 已保存 · 已保存的 API Key 未用于新地址：请为它重新输入 Key", error: false, warning: true }],
    ["neither", [false, false], null, null],
  ])("asks before it sends: %s", async (_case, answers, sentAnswer, shown) => {
    const dropped = sentAnswer === "drop";
    const sent = recordingCore({ save_provider: { ...saved, baseUrl: form.baseUrl, hasApiKey: !dropped, ...(dropped ? { keyToTypeAgain: true } : {}) } });
    const asked: string[] = [];
    const page = newPage({ providers: [saved], providerForm: form }, (text) => answers[asked.push(text) - 1]);
    await saveProvider(page, () => {});
    expect(asked).toHaveLength(answers.length);
    expect(asked[0]).toContain("https://relay.test/v1");
    expect(asked[0]).toContain("https://new.test:8443/v1");
    const saves = sent.filter(([command]) => command === "save_provider").map(([, args]) => (args.provider as { keyForNewAddress?: string }).keyForNewAddress);
    expect(saves).toEqual(sentAnswer === null ? [] : [sentAnswer]);
    expect(toast(page)).toEqual(shown);
    // Saved without the key, or not saved, the form stays on the provider for a new key.
    expect(page.get().providerForm.editedId).toBe(sentAnswer === "keep" ? undefined : "relay");
  });

  test.each([
    ["another path at the same origin", { baseUrl: "https://relay.test/v2" }],
    ["a new key typed", { baseUrl: "https://new.test/v1", apiKey: "sk-new" }],
  ])("asks nothing for %s", async (_case, changes) => {
    const sent = recordingCore({ save_provider: saved });
    const asked: string[] = [];
    const page = newPage({ providers: [saved], providerForm: { ...form, ...changes } }, (text) => asked.push(text) > 0);
    await saveProvider(page, () => {});
    expect(asked).toEqual([]);
    expect(sent.filter(([command]) => command === "save_provider")).toHaveLength(1);
  });
});
