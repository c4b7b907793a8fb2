// Every answer true: a row with nothing to delete says so, an unreadable config.toml is named wherever
// it is shown and never replaced without a question that names it, a raw save that moves the active
// provider to another host says first that the API key goes, then takes it out of auth.json, and what an
// action did not do (a session a sync left, a key a connection test withheld) is said, never green.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { describe, test } from "node:test";
import { holdThreadLock, writeStateDatabase } from "./fixtures.mjs";
import { browserSuite, invoke } from "./suite.mjs";
import { bounded, callAfter, nav, nextToast, openAnswering, pageSettled, toastSerial, waitUntil } from "./harness.mjs";

const suite = browserSuite();
const newHost = () => suite.newHost();

const open = (host, options) => openAnswering(suite.browser, host, options);

const providerRow = (page, name, source) =>
  page.locator(`li.list-row[data-source="${source}"]`, { has: page.locator("strong", { hasText: new RegExp(`^${name}$`) }) });

async function saveProvider(host, providerName, baseUrl, apiKey = "") {
  return invoke(host, "save_provider", { provider: { providerName, baseUrl, apiKey } });
}

describe("the providers", () => {
  test("a row only config.toml defines has no 删除, and says why", bounded, async () => {
    const host = newHost();
    writeFileSync(
      join(host.codexHome, "config.toml"),
      'model = "m"\nmodel_provider = "live"\n\n[model_providers.live]\nname = "Live"\nbase_url = "https://live.test/v1"\n\n' +
        '[model_providers.handmade]\nname = "Handmade"\nbase_url = "https://hand.test/v1"\n',
    );
    const opened = await open(host);
    const { page } = opened;
    await nav(page, "供应商");
    const button = providerRow(page, "Handmade", "config").getByRole("button", { name: /^删除/ });
    assert.equal(await button.isDisabled(), true);
    assert.match(await button.getAttribute("title"), /仅在 config\.toml 中定义/);
    // And the core refuses it too, rather than answering as if something went.
    await assert.rejects(invoke(host, "delete_saved_provider", { id: "handmade" }), /provider not found/);
    assert.deepEqual(opened.sent("delete_saved_provider"), []);
    await opened.context.close();
  });

  test("a table written under a saved id is a row of its own, and 编辑 → 保存 on it leaves the saved one", bounded, async () => {
    const host = newHost();
    const mine = { id: "mine", providerName: "Mine", baseUrl: "https://mine.test/v1", apiKey: "sk-mine" };
    await invoke(host, "save_provider", { provider: mine });
    writeFileSync(
      join(host.codexHome, "config.toml"),
      'model = "m"\n\n[model_providers.mine]\nname = "Hand"\nbase_url = "https://hand.test/v1"\n',
    );
    const opened = await open(host);
    const { page } = opened;
    await nav(page, "供应商");
    assert.match(await providerRow(page, "Mine", "saved").innerText(), /https:\/\/mine\.test\/v1/);
    await providerRow(page, "Hand", "config").getByRole("button", { name: "编辑" }).click();
    const serial = await toastSerial(page);
    await page.getByRole("button", { name: "保存 Provider" }).click();
    const toast = await nextToast(page, serial);
    assert.equal(toast.error, true);
    assert.match(toast.text, /already has the id mine/);
    const saved = (await invoke(host, "list_saved_providers", {})).find((p) => p.id === "mine" && p.source === "saved");
    assert.deepEqual([saved.providerName, saved.baseUrl, saved.hasApiKey], ["Mine", mine.baseUrl, true]);
    await opened.context.close();
  });

  test("编辑 moving a keyed provider to another host asks what becomes of its key, and the answer is shown", bounded, async () => {
    const host = newHost();
    await invoke(host, "save_provider", { provider: { id: "relay", providerName: "Relay", baseUrl: "https://old.test/v1", apiKey: "sk-mine" } });
    const opened = await open(host);
    const { page } = opened;
    // The answers to the questions in turn: "use it for the new address too?", then "save without it?".
    let answers = [];
    Object.defineProperty(opened, "answer", { get: () => answers[opened.dialogs.length - 1] });
    await nav(page, "供应商");
    const form = page.getByRole("form", { name: "Provider" });
    const saved = async () => (await invoke(host, "list_saved_providers", {})).find((p) => p.id === "relay");
    const moveTo = async (baseUrl, answered) => {
      answers = answered;
      opened.dialogs.length = 0;
      await providerRow(page, "Relay", "saved").getByRole("button", { name: "编辑" }).click();
      await form.getByLabel("Base URL", { exact: true }).fill(baseUrl);
      const serial = await toastSerial(page);
      await form.getByRole("button", { name: "保存 Provider" }).click();
      await waitUntil(() => opened.dialogs.length === answered.length, "the questions");
      if (answered.every((yes) => !yes)) return null;
      return nextToast(page, serial);
    };

    // Neither: nothing is sent, the key stays with its address.
    assert.equal(await moveTo("https://new.test/v1", [false, false]), null);
    assert.match(opened.dialogs[0], /为 https:\/\/old\.test\/v1 输入的.*https:\/\/new\.test\/v1/s);
    await pageSettled(page);
    assert.deepEqual(opened.sent("save_provider"), []);
    assert.deepEqual([(await saved()).baseUrl, (await saved()).hasApiKey], ["https://old.test/v1", true]);

    // Kept for the new address: saved with it, and said plainly.
    assert.deepEqual(await moveTo("https://new.test/v1", [true]), { text: "Provider 已保存", error: false });
    assert.equal(opened.sent("save_provider").at(-1).args.provider.keyForNewAddress, "keep");
    assert.deepEqual([(await saved()).baseUrl, (await saved()).hasApiKey], ["https://new.test/v1", true]);

    // Saved without it: the answer says the key is to be typed again, never green, and the form stays on it.
    assert.deepEqual(await moveTo("https://third.test/v1", [false, true]), {
      text: "Provider 已保存 · 已保存的 API Key 未用于新地址：请为它重新输入 Key",
      error: false,
      warning: true,
    });
    assert.equal(opened.sent("save_provider").at(-1).args.provider.keyForNewAddress, "drop");
    assert.deepEqual([(await saved()).baseUrl, (await saved()).hasApiKey], ["https://third.test/v1", false]);
    assert.equal(await form.getByLabel("Base URL", { exact: true }).inputValue(), "https://third.test/v1");
    assert.equal(await form.getByLabel("API Key", { exact: true }).getAttribute("placeholder"), "sk-...");
    await opened.context.close();
  });
});

describe("saving the active provider", () => {
  test("with another model asks to switch; a no keeps 当前 on it and says Codex keeps the earlier settings", bounded, async () => {
    const host = newHost();
    for (const [id, providerName] of [["alpha", "Alpha"], ["beta", "Beta"]])
      await invoke(host, "save_provider", { provider: { id, providerName, baseUrl: "https://same.test/v1" } });
    const alpha = (await invoke(host, "list_saved_providers", {})).find((p) => p.id === "alpha");
    await invoke(host, "switch_provider", { input: { ...alpha, configDir: host.codexHome } });
    const opened = await open(host);
    const { page } = opened;
    await nav(page, "供应商");
    const current = (name) =>
      page
        .locator("li.list-row:not([data-source=config])", { has: page.locator("strong", { hasText: new RegExp(`^${name}$`) }) })
        .locator(".pill", { hasText: "当前" });
    await current("Alpha").waitFor();
    assert.equal(await current("Beta").count(), 0);

    const saveModel = async (model, yes) => {
      opened.answer = yes;
      opened.dialogs.length = 0;
      await page.locator("li.list-row:not([data-source=config])", { has: page.locator("strong", { hasText: /^Alpha$/ }) })
        .getByRole("button", { name: "编辑" }).click();
      await page.getByRole("form", { name: "Provider" }).getByLabel("模型", { exact: true }).fill(model);
      const serial = await toastSerial(page);
      await page.getByRole("button", { name: "保存 Provider" }).click();
      return nextToast(page, serial);
    };
    assert.deepEqual(await saveModel("gpt-next", false), {
      text: "Provider 已保存 · Codex 仍在使用之前的设置，直到再次切换到“Alpha”",
      error: false,
      warning: true,
    });
    assert.match(opened.dialogs[0], /Codex 仍在使用“Alpha”之前的设置.*现在切换/);
    assert.deepEqual(opened.sent("switch_provider"), []);
    assert.equal(await current("Alpha").count(), 1);
    assert.equal(await current("Beta").count(), 0);

    // Keyless, the switch also says Codex sends no login there.
    assert.match((await saveModel("gpt-later", true)).text, /^Provider 已切换 · "Alpha" has no API key of its own/);
    assert.match(readFileSync(join(host.codexHome, "config.toml"), "utf8"), /^model = "gpt-later"$/m);
    assert.equal(await current("Alpha").count(), 1);
    assert.equal(await current("Beta").count(), 0);
    await opened.context.close();
  });
});

describe("a switch over a table the user wrote", () => {
  test("asks first, naming the table; no sends nothing, yes keeps it whole under a name of its own and says so", bounded, async () => {
    const host = newHost();
    const azure =
      '# my Azure endpoint\n[model_providers.OpenAI]\nname = "Azure"\nbase_url = "https://azure.test/openai"\n' +
      'env_key = "AZURE_KEY"\nquery_params = { "api-version" = "2025-04-01" }\n';
    const configPath = join(host.codexHome, "config.toml");
    writeFileSync(configPath, 'model = "m"\n\n' + azure);
    await saveProvider(host, "Work", "https://work.test/v1", "sk-work");
    const opened = await open(host);
    const { page } = opened;
    await nav(page, "供应商");
    const switchWork = providerRow(page, "Work", "saved").getByRole("button", { name: "切换", exact: true });

    opened.answer = false;
    await switchWork.click();
    await waitUntil(() => opened.dialogs.length === 1, "the question before the switch");
    assert.match(opened.dialogs[0], /\[model_providers\.OpenAI\].*https:\/\/azure\.test\/openai.*\[model_providers\.OpenAI-kept\]/s);
    await pageSettled(page);
    assert.deepEqual(opened.sent("switch_provider"), []);
    assert.equal(readFileSync(configPath, "utf8"), 'model = "m"\n\n' + azure);

    opened.answer = true;
    const serial = await toastSerial(page);
    await switchWork.click();
    const toast = await nextToast(page, serial);
    assert.equal(toast.warning, true);
    assert.match(toast.text, /^Provider 已切换 · .*kept whole.*\[model_providers\.OpenAI-kept\]/);
    assert.ok(readFileSync(configPath, "utf8").includes(azure.replace("[model_providers.OpenAI]", "[model_providers.OpenAI-kept]")));
    await opened.context.close();
  });
});

describe("the wire API", () => {
  test("the form shows chat but does not offer it, and a row names a wire API that is none of ours", bounded, async () => {
    const host = newHost();
    writeFileSync(
      join(host.codexHome, "config.toml"),
      'model = "m"\n\n[model_providers.odd]\nname = "Odd"\nbase_url = "https://odd.test/v1"\nwire_api = "Responses"\n',
    );
    const opened = await open(host);
    const { page } = opened;
    await nav(page, "供应商");
    const chat = page.locator("form select option[value=chat]");
    assert.equal(await chat.isDisabled(), true);
    assert.match(await chat.getAttribute("title"), /Codex 已不再支持 chat 协议/);
    assert.equal(await page.locator("form select option[value=responses]").isDisabled(), false);
    assert.match(await providerRow(page, "Odd", "config").innerText(), /未知协议 Responses/);
    await opened.context.close();
  });
});

describe("an unreadable config.toml", () => {
  test("the overview and the editor name it, and 保存 replaces it only after a question that names it", bounded, async () => {
    const host = newHost();
    const configPath = join(host.codexHome, "config.toml");
    // One Latin-1 byte in a comment.
    const latin1 = Buffer.concat([Buffer.from('model = "m"\n# caf'), Buffer.from([0xe9]), Buffer.from("\n")]);
    writeFileSync(configPath, latin1);
    const opened = await open(host);
    const { page } = opened;

    const problem = page.getByTestId("config-problem");
    await problem.waitFor();
    assert.match(await problem.textContent(), /not UTF-8.*line 2/);
    assert.notEqual(await page.getByTestId("active-provider").textContent(), "未配置");

    await nav(page, "TOML 配置");
    assert.match(await page.getByTestId("toml-problem").textContent(), /not UTF-8/);
    const editor = page.getByLabel("config.toml");
    assert.equal(await editor.inputValue(), "");
    await editor.fill('model = "new"\n');

    opened.answer = false;
    const save = page.getByRole("button", { name: "保存", exact: true });
    await save.click();
    await waitUntil(() => opened.dialogs.length === 1, "the question before replacing the file");
    assert.match(opened.dialogs[0], /无法在编辑器中显示.*not UTF-8.*替换整个文件/s);
    await pageSettled(page);
    assert.deepEqual(opened.sent("save_provider_toml_config"), []);
    assert.deepEqual(readFileSync(configPath), latin1);

    opened.answer = true;
    const serial = await toastSerial(page);
    await save.click();
    assert.deepEqual(await nextToast(page, serial), { text: "config.toml 已保存", error: false });
    assert.equal(readFileSync(configPath, "utf8"), 'model = "new"\n');
    await page.getByTestId("toml-problem").waitFor({ state: "detached" });
    await opened.context.close();
  });

  test("a file that doesn't parse is shown with the line that fails", bounded, async () => {
    const host = newHost();
    writeFileSync(join(host.codexHome, "config.toml"), 'model = "m"\nmodel_provider = \n');
    const state = await invoke(host, "get_codex_state", {});
    assert.match(state.configProblem, /does not parse: TOML parse error at line 2/);
    const opened = await open(host);
    const { page } = opened;
    await nav(page, "TOML 配置");
    assert.match(await page.getByTestId("toml-problem").textContent(), /line 2/);
    assert.equal(await page.getByLabel("config.toml").inputValue(), 'model = "m"\nmodel_provider = \n');
    await opened.context.close();
  });
});

describe("MCP servers of a config.toml Codex can't read", () => {
  test("the overview and 技能和 MCP say why, never that there are none", bounded, async () => {
    const host = newHost();
    const configPath = join(host.codexHome, "config.toml");
    const servers = ["a", "b", "c", "d"].map((name) => `[mcp_servers.${name}]\ncommand = "x"\n`).join("");
    // One Latin-1 byte in a comment, four servers below it.
    writeFileSync(configPath, Buffer.concat([Buffer.from('model = "m"\n# caf'), Buffer.from([0xe9]), Buffer.from(`\n${servers}`)]));
    const opened = await open(host);
    const { page } = opened;
    const metric = page.getByTestId("metric-MCP");
    await metric.locator("strong", { hasText: "?" }).waitFor();
    assert.match(await metric.getAttribute("title"), /not UTF-8/);

    await nav(page, "技能和 MCP");
    assert.match(await page.getByTestId("mcp-problem").textContent(), /无法列出 MCP 服务.*not UTF-8.*line 2/s);
    assert.equal(await page.getByText("未发现 MCP Server").count(), 0);
    await opened.context.close();

    // Written readable again, with servers as inline tables: each is listed, with a switch.
    writeFileSync(configPath, 'model = "m"\n[mcp_servers]\na = { command = "x" }\nb = { command = "y", enabled = false }\n');
    const reopened = await open(host);
    await nav(reopened.page, "技能和 MCP");
    const rows = reopened.page.locator("li[data-mcp]");
    await rows.nth(1).waitFor();
    assert.deepEqual(await rows.locator("strong").allTextContents(), ["a", "b"]);
    assert.deepEqual(await rows.getByRole("switch").evaluateAll((all) => all.map((s) => s.getAttribute("aria-checked"))), [
      "true",
      "false",
    ]);
    await reopened.context.close();
  });
});

describe("a config.toml Codex refuses", () => {
  test("a root profile key is flagged in the overview", bounded, async () => {
    const host = newHost();
    writeFileSync(join(host.codexHome, "config.toml"), 'profile = "work"\nmodel = "m"\n');
    const opened = await open(host);
    const problem = opened.page.getByTestId("config-problem");
    await problem.waitFor();
    assert.match(await problem.textContent(), /root `profile` key/);
    assert.equal(await opened.page.getByTestId("active-provider").textContent(), "config.toml 无法使用");
    await opened.context.close();
  });
});

describe("a raw save", () => {
  test("with nothing changed writes nothing and says so", bounded, async () => {
    const host = newHost();
    const configPath = join(host.codexHome, "config.toml");
    writeFileSync(configPath, 'model = "m"\n');
    const before = statSync(configPath);
    const opened = await open(host);
    const { page } = opened;
    await nav(page, "TOML 配置");
    assert.equal(await page.getByLabel("config.toml").inputValue(), 'model = "m"\n');
    const serial = await toastSerial(page);
    await page.getByRole("button", { name: "保存", exact: true }).click();
    assert.deepEqual(await nextToast(page, serial), { text: "config.toml 没有修改，无需保存", error: false });
    assert.deepEqual(opened.dialogs, []);
    const after = statSync(configPath);
    assert.equal(after.ino, before.ino);
    assert.equal(after.mtimeMs, before.mtimeMs);
    assert.deepEqual(await invoke(host, "list_backups", {}), []);
    await opened.context.close();
  });

  test("older text that points at another host says first that the key goes, then removes it", bounded, async () => {
    const host = newHost();
    const configPath = join(host.codexHome, "config.toml");
    const authPath = join(host.codexHome, "auth.json");
    await saveProvider(host, "Alpha", "https://alpha.test/v1", "sk-alpha");
    await saveProvider(host, "Beta", "https://beta.test/v1", "sk-beta");
    const list = await invoke(host, "list_saved_providers", {});
    const switchTo = (name) =>
      invoke(host, "switch_provider", { input: { ...list.find((p) => p.providerName === name), configDir: host.codexHome } });
    await switchTo("Alpha");
    const opened = await open(host);
    const { page, calls } = opened;
    await nav(page, "TOML 配置");
    const editor = page.getByLabel("config.toml");
    const older = `# kept\n${await editor.inputValue()}`;
    await editor.fill(older);

    // The switch happens elsewhere; the editor keeps the edited Alpha text.
    await switchTo("Beta");
    assert.equal(JSON.parse(readFileSync(authPath, "utf8")).OPENAI_API_KEY, "sk-beta");
    const switched = readFileSync(configPath, "utf8");

    opened.answer = false;
    const mark = calls.length;
    await page.getByRole("button", { name: "保存", exact: true }).click();
    await waitUntil(() => opened.dialogs.length === 1, "the question");
    assert.match(opened.dialogs[0], /已被更改/);
    assert.match(opened.dialogs[0], /https:\/\/alpha\.test\/v1.*API Key 将从 auth\.json 中移除/s);
    await callAfter(calls, mark, "preview_provider_toml_save");
    await pageSettled(page);
    assert.deepEqual(opened.sent("save_provider_toml_config", mark), []);
    assert.equal(readFileSync(configPath, "utf8"), switched);

    opened.answer = true;
    const serial = await toastSerial(page);
    await page.getByRole("button", { name: "保存", exact: true }).click();
    assert.deepEqual(await nextToast(page, serial), { text: "config.toml 已保存", error: false });
    assert.equal(readFileSync(configPath, "utf8"), older);
    // Beta's key never goes to Alpha's host: auth.json held only the key, so it is gone.
    assert.equal(existsSync(authPath), false);
    await opened.context.close();
  });

  test("an unedited editor is never offered as a conflict: it shows the changed file and writes nothing", bounded, async () => {
    const host = newHost();
    const configPath = join(host.codexHome, "config.toml");
    writeFileSync(configPath, 'model = "first"\n');
    const opened = await open(host);
    const { page } = opened;
    await nav(page, "TOML 配置");
    const editor = page.getByLabel("config.toml");
    await page.waitForFunction(() => document.querySelector('textarea[aria-label="config.toml"]').value === 'model = "first"\n');
    writeFileSync(configPath, 'model = "second"\n');

    const serial = await toastSerial(page);
    await page.getByRole("button", { name: "保存", exact: true }).click();
    assert.deepEqual(await nextToast(page, serial), { text: "config.toml 已被更改，编辑器已载入最新内容", error: false });
    assert.deepEqual(opened.dialogs, []);
    assert.equal(await editor.inputValue(), 'model = "second"\n');
    assert.equal(readFileSync(configPath, "utf8"), 'model = "second"\n');
    assert.deepEqual(opened.sent("save_provider_toml_config"), []);
    await opened.context.close();
  });
});

describe("what an action did not do", () => {
  const providersOf = (database) =>
    JSON.parse(
      execFileSync("/usr/bin/python3", [
        "-c",
        "import json, sqlite3, sys; print(json.dumps(dict(sqlite3.connect(sys.argv[1]).execute('SELECT id, model_provider FROM threads'))))",
        database,
      ]),
    );

  // 扫描, then every scan asked so far answered and drawn: an answer drawn later (the one a sync asks for
  // itself) starts a new, empty selection.
  const rescan = async (opened) => {
    const mark = opened.calls.length;
    await opened.page.getByRole("button", { name: "扫描" }).click();
    await callAfter(opened.calls, mark, "get_session_sync_status");
    await waitUntil(
      () => opened.calls.every((call) => call.command !== "get_session_sync_status" || call.answer),
      "every session scan answered",
    );
    await pageSettled(opened.page);
  };

  test("a sync that left an open session says which and why, never a green count", bounded, async () => {
    const host = newHost();
    writeFileSync(join(host.codexHome, "config.toml"), 'model_provider = "acme"\n');
    const database = writeStateDatabase(host.codexHome, [
      { id: "t-open", provider: "other", cwd: "/work/p", preview: "open one" },
      { id: "t-idle", provider: "other", cwd: "/work/p", preview: "idle one" },
    ]);
    const holder = await holdThreadLock(host.codexHome, "t-open");
    try {
      const opened = await open(host);
      const { page } = opened;
      await nav(page, "会话管理");
      await rescan(opened);
      const pick = (id) => page.locator(".session-row", { hasText: id }).locator("input").check();
      await pick("t-open");
      let serial = await toastSerial(page);
      await page.getByRole("button", { name: "同步选中" }).click();
      let shown = await nextToast(page, serial);
      assert.deepEqual(shown, {
        text: "已更新 0 行、0 个记录文件 · session t-open is open in Codex and was left as it was; try again once it is closed",
        error: false,
        warning: true,
      });
      assert.deepEqual(providersOf(database), { "t-open": "other", "t-idle": "other" });

      // With the open one and another, the other is synced and the open one still named.
      await rescan(opened);
      await pick("t-open");
      await pick("t-idle");
      serial = await toastSerial(page);
      await page.getByRole("button", { name: "同步选中" }).click();
      shown = await nextToast(page, serial);
      assert.equal(shown.warning, true);
      assert.match(shown.text, /^已更新 1 行、1 个记录文件 · session t-open is open in Codex/);
      assert.deepEqual(providersOf(database), { "t-open": "other", "t-idle": "acme" });

      // Closed, it syncs, and the notice is green.
      await holder.release();
      await rescan(opened);
      await pick("t-open");
      serial = await toastSerial(page);
      await page.getByRole("button", { name: "同步选中" }).click();
      assert.deepEqual(await nextToast(page, serial), { text: "已更新 1 行、1 个记录文件", error: false });
      assert.deepEqual(providersOf(database), { "t-open": "acme", "t-idle": "acme" });
      await opened.context.close();
    } finally {
      await holder.release();
    }
  });

  test("a connection test that withheld the key says so; the provider never saw it", bounded, async () => {
    const authorizations = [];
    const server = createServer((request, response) => {
      authorizations.push(request.headers.authorization ?? null);
      response.setHeader("Content-Type", "application/json");
      response.end(JSON.stringify({ data: [{ id: "m" }] }));
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const port = server.address().port;
    try {
      const host = newHost();
      const opened = await open(host);
      const { page } = opened;
      await nav(page, "供应商");
      const form = page.getByRole("form", { name: "Provider" });
      await form.getByLabel("名称", { exact: true }).fill("Relay");
      await form.getByLabel("API Key", { exact: true }).fill("sk-secret");
      const test = async (baseUrl) => {
        await form.getByLabel("Base URL", { exact: true }).fill(baseUrl);
        const serial = await toastSerial(page);
        await form.getByRole("button", { name: "连接测试" }).click();
        return nextToast(page, serial);
      };
      // Plain http to another host than this one's loopback: the key is not sent. (curl takes any name
      // under .localhost to this machine without asking DNS; the core counts it as another host.)
      const withheld = await test(`http://relay.localhost:${port}/v1`);
      const [call] = opened.sent("test_provider_connection");
      const { keyWithheld } = JSON.parse(call.answer.result);
      assert.ok(keyWithheld);
      assert.deepEqual(withheld, { text: `HTTP 200 · ${withheld.text.match(/ (\d+) ms/)[1]} ms · 1 个模型 · ${keyWithheld}`, error: false, warning: true });
      assert.deepEqual(authorizations, [null]);

      // Over loopback the key goes, and the notice is green.
      const sent = await test(`http://127.0.0.1:${port}/v1`);
      assert.match(sent.text, /^HTTP 200 · \d+ ms · 1 个模型$/);
      assert.equal(sent.error, false);
      assert.equal(sent.warning, undefined);
      assert.deepEqual(authorizations, [null, "Bearer sk-secret"]);
      await opened.context.close();
    } finally {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
    }
  });
});
