// What the page shows must match the files: the TOML editor against a file changed behind it (and what
// its save does to auth.json's credentials, or can't do while a Codex session is open), the
// backup limit before it removes backups, a stored key that can't be opened, the provider list after
// an import, every view after an action that writes config.toml or takes a backup, the session scan
// against the sync, and layouts in which nothing is pushed past the window's right edge.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, test } from "node:test";
import { holdThreadLock, writeSkill, writeStateDatabase } from "./fixtures.mjs";
import { browserSuite, invoke } from "./suite.mjs";
import { TestHost } from "./testhost.mjs";
import { bounded, callAfter, nav, nextToast, openAnswering, pageSettled, toastSerial, waitUntil } from "./harness.mjs";

const suite = browserSuite();
const newHost = () => suite.newHost();

async function saveProvider(host, providerName, baseUrl, apiKey = "") {
  return invoke(host, "save_provider", { provider: { providerName, baseUrl, apiKey } });
}

async function switchTo(host, name) {
  const record = (await invoke(host, "list_saved_providers", {})).find((p) => p.providerName === name);
  await invoke(host, "switch_provider", { input: { ...record, configDir: host.codexHome } });
}

const open = (host, options) => openAnswering(suite.browser, host, options);

const row = (page, name) =>
  page.locator("li.list-row:not([data-source=config])", { has: page.locator("strong", { hasText: new RegExp(`^${name}$`) }) });

describe("the TOML editor", () => {
  test("edits made before a switch elsewhere are not saved over the switched file without a yes", bounded, async () => {
    const host = newHost();
    const configPath = join(host.codexHome, "config.toml");
    await saveProvider(host, "Alpha", "https://alpha.test/v1");
    await saveProvider(host, "Beta", "https://beta.test/v1");
    await switchTo(host, "Alpha");
    const opened = await open(host);
    const { page, calls } = opened;

    await nav(page, "TOML 配置");
    const editor = page.getByLabel("config.toml");
    const edited = `# my note\n${await editor.inputValue()}`;
    await editor.fill(edited);

    await nav(page, "供应商");
    let mark = calls.length;
    await row(page, "Beta").getByRole("button", { name: "切换", exact: true }).click();
    await callAfter(calls, mark, "get_codex_state");
    await page.locator("li.list-row.active", { hasText: "Beta" }).first().waitFor();
    const switched = readFileSync(configPath, "utf8");
    assert.match(switched, /beta\.test/);

    await nav(page, "TOML 配置");
    assert.equal(await editor.inputValue(), edited, "the edits are kept");
    await page.getByTestId("toml-conflict").waitFor();

    // Saving asks, names what is lost, and a no writes nothing.
    opened.answer = false;
    mark = calls.length;
    await page.getByRole("button", { name: "保存", exact: true }).click();
    await waitUntil(() => opened.dialogs.length === 1, "the overwrite question");
    assert.match(opened.dialogs[0], /已被更改.*覆盖较新的文件/);
    await pageSettled(page);
    assert.deepEqual(opened.sent("save_provider_toml_config", mark), []);
    assert.equal(readFileSync(configPath, "utf8"), switched);

    // Discarding shows the switched file.
    await page.getByRole("button", { name: "放弃修改" }).click();
    assert.equal(await editor.inputValue(), switched);
    assert.equal(await page.getByTestId("toml-conflict").count(), 0);
    await opened.context.close();
  });

  test("edits of one Codex home are never saved into another", bounded, async () => {
    const host = newHost();
    writeFileSync(join(host.codexHome, "config.toml"), 'model = "home-a"\n');
    const other = join(host.home, "other-codex");
    const opened = await open(host);
    const { page, calls } = opened;
    await nav(page, "TOML 配置");
    const editor = page.getByLabel("config.toml");
    await editor.fill('model = "edited-in-a"\n');

    const field = page.getByLabel("CODEX_HOME");
    const mark = calls.length;
    await field.fill(other);
    await field.blur();
    await callAfter(calls, mark, "get_codex_state");
    await page.getByTestId("toml-conflict").waitFor();
    assert.match(await page.getByTestId("toml-conflict").textContent(), /不会写入新的目录/);
    assert.equal(await page.getByRole("button", { name: "保存", exact: true }).isDisabled(), true);
    await page.getByRole("button", { name: "放弃修改" }).click();
    assert.equal(await editor.inputValue(), "", "the other home has no config.toml yet");
    assert.deepEqual(opened.sent("save_provider_toml_config"), []);
    await opened.context.close();
  });

  // Codex's daemon would keep the previous key for the open session and every new one: the core refuses
  // the save as it refuses a switch, and the page offers the same stop.
  test("a save with a Codex session open offers to stop Codex: no writes nothing, yes stops it and saves", bounded, async () => {
    const host = newHost();
    const configPath = join(host.codexHome, "config.toml");
    writeFileSync(configPath, 'model = "m"\n');
    const session = await holdThreadLock(host.codexHome, "t-open");
    try {
      // The stop is played: the real one would look at every Codex of this machine. Stopping Codex ends
      // its session, and so lets the thread's lock go.
      const opened = await open(host, {
        standIn: async (request) => {
          if (request.command !== "stop_codex") return undefined;
          await session.release();
          return { ok: true, result: { stopped: true, mode: "cli", target: "codex" } };
        },
      });
      const { page, calls } = opened;
      await nav(page, "TOML 配置");
      await page.getByLabel("config.toml").fill('model = "edited"\n');
      const sentSaves = (mark) =>
        calls.slice(mark).map((c) => c.command).filter((c) => c === "save_provider_toml_config" || c === "stop_codex");

      opened.answer = false;
      let mark = calls.length;
      await page.getByRole("button", { name: "保存", exact: true }).click();
      await waitUntil(() => opened.dialogs.length === 1, "the offer to stop Codex");
      assert.match(opened.dialogs[0], /^Codex sessions are open in this Codex home: [^]*\n\n关闭 Codex（包括它的后台服务）后再保存？$/);
      await pageSettled(page);
      assert.deepEqual(sentSaves(mark), ["save_provider_toml_config"]);
      assert.equal(readFileSync(configPath, "utf8"), 'model = "m"\n');
      assert.deepEqual(await invoke(host, "list_backups", {}), [], "a refused save takes no backup");

      opened.answer = true;
      mark = calls.length;
      await page.getByRole("button", { name: "保存", exact: true }).click();
      await waitUntil(() => opened.dialogs.length === 2, "the offer to stop Codex");
      const saves = () => opened.sent("save_provider_toml_config", mark);
      await waitUntil(() => saves().length === 2 && saves()[1].answer, "the save after the stop");
      await pageSettled(page);
      assert.deepEqual(sentSaves(mark), ["save_provider_toml_config", "stop_codex", "save_provider_toml_config"]);
      assert.equal(saves()[1].answer.ok, true);
      assert.equal(readFileSync(configPath, "utf8"), 'model = "edited"\n');
      assert.equal(await page.getByTestId("toml-error").count(), 0);
      await opened.context.close();
    } finally {
      await session.release();
    }
  });

  // Codex sends the ChatGPT login to any host whose table requires OpenAI auth while auth.json holds no
  // key: the save writes the relay's table without it, and asks first, naming the table.
  test("a relay table saved beside a ChatGPT login: the question names the table that stops asking for it", bounded, async () => {
    const host = newHost();
    const configPath = join(host.codexHome, "config.toml");
    const authPath = join(host.codexHome, "auth.json");
    writeFileSync(configPath, 'model = "gpt-5"\n');
    const login = JSON.stringify({
      OPENAI_API_KEY: null,
      tokens: { id_token: "id.token.sig", access_token: "access-token", refresh_token: "refresh-token", account_id: "acct" },
      last_refresh: "2026-12-01T00:00:00Z",
    });
    writeFileSync(authPath, login);
    const relay =
      'model = "gpt-5"\nmodel_provider = "relay"\n\n[model_providers.relay]\nname = "Relay"\n' +
      'base_url = "https://relay.test/v1"\nwire_api = "responses"\nrequires_openai_auth = true\n';
    const opened = await open(host);
    const { page, calls } = opened;
    await nav(page, "TOML 配置");
    await page.getByLabel("config.toml").fill(relay);

    opened.answer = false;
    const mark = calls.length;
    await page.getByRole("button", { name: "保存", exact: true }).click();
    await waitUntil(() => opened.dialogs.length === 1, "the question");
    assert.match(opened.dialogs[0], /^保存后（凭据只发往它所属的主机）：\n· \[model_providers\.relay\] now says requires_openai_auth = false/);
    assert.doesNotMatch(opened.dialogs[0], /API Key 将从 auth\.json 中移除/, "there is no key to take out");
    await pageSettled(page);
    assert.deepEqual(opened.sent("save_provider_toml_config", mark), []);
    assert.equal(readFileSync(configPath, "utf8"), 'model = "gpt-5"\n');

    opened.answer = true;
    const serial = await toastSerial(page);
    await page.getByRole("button", { name: "保存", exact: true }).click();
    const shown = await nextToast(page, serial);
    assert.equal(shown.warning, true, "never a green toast");
    assert.match(shown.text, /^config\.toml 已保存 · \[model_providers\.relay\] now says requires_openai_auth = false/);
    assert.equal(readFileSync(configPath, "utf8"), relay.replace("requires_openai_auth = true", "requires_openai_auth = false"));
    assert.equal(readFileSync(authPath, "utf8"), login, "the login stays, as it was");
    await opened.context.close();
  });

  // Codex, made to require a ChatGPT login while auth.json holds a key, logs out and deletes auth.json.
  test("a save Codex would answer by logging out is not offered: the refusal is shown, nothing sent", bounded, async () => {
    const host = newHost();
    const configPath = join(host.codexHome, "config.toml");
    writeFileSync(configPath, 'model = "gpt-5"\n');
    writeFileSync(join(host.codexHome, "auth.json"), JSON.stringify({ OPENAI_API_KEY: "sk-mine" }));
    const opened = await open(host);
    const { page } = opened;
    await nav(page, "TOML 配置");
    await page.getByLabel("config.toml").fill('forced_login_method = "chatgpt"\nmodel = "gpt-5"\n');
    const serial = await toastSerial(page);
    await page.getByRole("button", { name: "保存", exact: true }).click();
    const shown = await nextToast(page, serial);
    assert.equal(shown.error, true);
    assert.match(shown.text, /forced_login_method/);
    assert.equal(await page.getByTestId("toml-error").textContent(), shown.text);
    assert.deepEqual(opened.dialogs, []);
    assert.deepEqual(opened.sent("save_provider_toml_config"), []);
    assert.equal(readFileSync(configPath, "utf8"), 'model = "gpt-5"\n');
    await opened.context.close();
  });
});

describe("the backup limit", () => {
  test("an emptied field is refused, and a lower limit says how many backups go before it asks", bounded, async () => {
    const host = newHost();
    const configDir = host.codexHome;
    for (const model of ["m1", "m2", "m3"])
      await invoke(host, "save_provider_toml_config", { input: { configDir, configText: `model = "${model}"\n`, apiKey: "" } });
    const before = (await invoke(host, "list_backups", {})).length;
    assert.ok(before >= 3);
    const opened = await open(host);
    const { page } = opened;
    await nav(page, "备份管理");
    const limit = page.getByLabel("每个 CODEX_HOME 保留");
    const save = page.getByRole("button", { name: "保存", exact: true });

    let serial = await toastSerial(page);
    await limit.fill("");
    await save.click();
    assert.deepEqual(await nextToast(page, serial), { text: "请输入 1 到 200 之间的整数", error: true });
    assert.deepEqual(opened.sent("set_backup_limit"), []);

    opened.answer = false;
    await limit.fill("1");
    await save.click();
    await waitUntil(() => opened.dialogs.length === 1, "the question before removing backups");
    assert.match(opened.dialogs[0], new RegExp(`将删除 ${before - 1} 个较旧的备份`));
    await pageSettled(page);
    assert.deepEqual(opened.sent("set_backup_limit"), []);
    assert.equal((await invoke(host, "list_backups", {})).length, before);

    opened.answer = true;
    serial = await toastSerial(page);
    await save.click();
    assert.deepEqual(await nextToast(page, serial), { text: "备份保留数量已保存", error: false });
    assert.deepEqual(opened.sent("set_backup_limit").map((c) => c.args), [{ limit: 1 }]);
    await opened.context.close();
  });
});

describe("the providers", () => {
  // The window's shell answers every download; here the test plays it, the real one is the window test's.
  test("in the window an export waits for the shell: its failure is red with the reason, a save names the path", bounded, async () => {
    const host = newHost();
    await saveProvider(host, "Alpha", "https://alpha.test/v1");
    const opened = await open(host, { beforeLoad: (page) => page.addInitScript(() => (window.harborliteShell = { reportsDownloads: true })) });
    const { page } = opened;
    await nav(page, "供应商");
    const answers = [
      ["harborlite-download-failed", "cannot create directory /home/u/Downloads: File exists", { text: "导出失败：cannot create directory /home/u/Downloads: File exists", error: true }],
      ["harborlite-download-saved", "/home/u/Downloads/providers (1).json", { text: "已导出到 /home/u/Downloads/providers (1).json", error: false }],
    ];
    for (const [event, detail, toast] of answers) {
      const serial = await toastSerial(page);
      const download = page.waitForEvent("download");
      await page.getByRole("button", { name: "导出" }).click();
      await download;
      // No toast until the shell has spoken.
      assert.equal(await toastSerial(page), serial);
      await page.evaluate(([name, text]) => window.dispatchEvent(new CustomEvent(name, { detail: text })), [event, detail]);
      assert.deepEqual(await nextToast(page, serial), toast);
    }
    await opened.context.close();
  });

  test("a stored key that can't be opened shows on its row, and the form asks for the key again", bounded, async () => {
    const host = newHost();
    await saveProvider(host, "Sealed", "https://sealed.test/v1", "sk-sealed");
    writeFileSync(join(host.home, "config", "Harborlite", "master.key"), "x".repeat(32));
    const reason = (await invoke(host, "list_saved_providers", {})).find((p) => p.providerName === "Sealed").apiKeyError;
    assert.ok(reason);
    const opened = await open(host);
    const { page } = opened;
    await nav(page, "供应商");
    const sealed = row(page, "Sealed");
    const pill = sealed.locator(".pill", { hasText: "密钥不可用" });
    await pill.waitFor();
    assert.equal(await sealed.locator(`[title="${reason}"]`).first().isVisible(), true);

    await sealed.getByRole("button", { name: "编辑" }).click();
    const key = page.getByLabel("API Key");
    assert.equal(await key.getAttribute("placeholder"), "已保存的密钥不可用，请重新输入");
    assert.match(await page.getByTestId("key-unusable").textContent(), new RegExp(reason.slice(0, 20).replace(/[.*+?^${}()|[\]\\]/g, "\\$&")));
    const mark = opened.calls.length;
    await page.getByRole("button", { name: "保存 Provider" }).click();
    await pageSettled(page);
    assert.deepEqual(opened.sent("save_provider", mark), [], "not saved without a new key");
    await opened.context.close();
  });

  // Two windows on one data directory: this page's list still shows providers the other deleted.
  test("a stale row of a deleted provider: 切换 and 编辑→保存 are refused with the message and the list is read again", bounded, async () => {
    const host = newHost();
    await saveProvider(host, "Relay", "https://relay.test/v1", "sk-relay");
    await saveProvider(host, "Bravo", "https://bravo.test/v1", "sk-bravo");
    const opened = await open(host);
    const { page, calls } = opened;
    await nav(page, "供应商");
    await row(page, "Bravo").waitFor();
    const library = async () => (await invoke(host, "list_saved_providers", {})).filter((p) => p.source !== "config");
    // The other window deletes the provider; this page's row of it is stale.
    const refused = async (name, act) => {
      const { id } = (await library()).find((p) => p.providerName === name);
      await invoke(host, "delete_saved_provider", { id });
      const mark = calls.length;
      const serial = await toastSerial(page);
      await act(row(page, name));
      assert.deepEqual(await nextToast(page, serial), { text: `provider "${name}" was deleted`, error: true });
      await callAfter(calls, mark, "list_saved_providers");
      await row(page, name).waitFor({ state: "detached" });
    };
    await refused("Relay", (stale) => stale.getByRole("button", { name: "切换", exact: true }).click());
    await refused("Bravo", async (stale) => {
      await stale.getByRole("button", { name: "编辑" }).click();
      await page.getByRole("button", { name: "保存 Provider" }).click();
    });
    assert.deepEqual(await library(), [], "neither came back");
    assert.deepEqual(await invoke(host, "list_backups", {}), [], "no backup was taken");
    await opened.context.close();
  });

  // The core refuses a switch while Codex sessions are open; the page offers to stop Codex, then switches.
  test("a switch refused for open Codex sessions: yes stops Codex and switches, no sends nothing more", bounded, async () => {
    const host = newHost();
    await saveProvider(host, "Alpha", "https://alpha.test/v1");
    const refusal = "Codex sessions are open in this Codex home: they and any new ones would keep the previous provider's key until Codex is stopped.";
    let refuse = 0;
    // The stop is played too: the real one would look at every Codex of this machine.
    const opened = await open(host, {
      standIn: (request) => {
        if (request.command === "stop_codex") return { ok: true, result: { stopped: true, mode: "cli", target: "codex" } };
        return request.command === "switch_provider" && refuse-- > 0 ? { ok: false, error: refusal } : undefined;
      },
    });
    const { page } = opened;
    await nav(page, "供应商");
    for (const yes of [false, true]) {
      refuse = 1;
      opened.answer = yes;
      const mark = opened.calls.length;
      const dialogs = opened.dialogs.length;
      await row(page, "Alpha").getByRole("button", { name: "切换", exact: true }).click();
      await waitUntil(() => opened.dialogs.length === dialogs + 1, "the question");
      assert.match(opened.dialogs[dialogs], /^Codex sessions are open in this Codex home: [^]*关闭 Codex/);
      await pageSettled(page);
      if (yes) await callAfter(opened.calls, mark, "get_codex_state");
      const sent = opened.calls.slice(mark).map((c) => c.command).filter((c) => c === "switch_provider" || c === "stop_codex");
      assert.deepEqual(sent, yes ? ["switch_provider", "stop_codex", "switch_provider"] : ["switch_provider"]);
    }
    await page.locator("li.list-row.active", { hasText: "Alpha" }).first().waitFor();
    await opened.context.close();
  });

  test("providers that came from Tidewell without their key are named until the key is typed", bounded, async () => {
    // Tidewell seals its keys itself: the start-up migration brings the profile in without it.
    const appdata = mkdtempSync(join(tmpdir(), "harborlite-tidewell-"));
    const profiles = join(appdata, "com.codex-tidewell.desktop", "data", "profiles");
    mkdirSync(profiles, { recursive: true });
    writeFileSync(join(profiles, "work.json"), JSON.stringify({ name: "Work", baseUrl: "https://work.test/v1" }));
    writeFileSync(join(profiles, "work.key"), Buffer.alloc(200, "d").toString("base64"));
    writeFileSync(join(profiles, "lab.json"), JSON.stringify({ name: "Lab", baseUrl: "https://lab.test/v1" }));
    const host = new TestHost(process.env.HARBORLITE_TESTHOST, { env: { APPDATA: appdata } });
    suite.hosts.push(host);
    const opened = await open(host);
    const { page } = opened;
    await nav(page, "供应商");
    const notice = page.getByTestId("tidewell-keyless");
    await notice.waitFor();
    assert.match(await notice.textContent(), /无法在本系统上读取.*Work（work）$/);
    await row(page, "Work").locator(".pill", { hasText: "需重新输入密钥" }).waitFor();
    assert.equal(await row(page, "Lab").locator(".pill", { hasText: "需重新输入密钥" }).count(), 0);

    await row(page, "Work").getByRole("button", { name: "编辑" }).click();
    await page.getByLabel("API Key").fill("sk-typed");
    await page.getByRole("button", { name: "保存 Provider" }).click();
    await notice.waitFor({ state: "detached" });
    assert.equal(await row(page, "Work").locator(".pill", { hasText: "需重新输入密钥" }).count(), 0);
    await opened.context.close();
    rmSync(appdata, { recursive: true, force: true });
  });

  test("after an import the list is read again: the active provider stays marked", bounded, async () => {
    const host = newHost();
    await saveProvider(host, "Alpha", "https://alpha.test/v1");
    await switchTo(host, "Alpha");
    const opened = await open(host);
    const { page, calls } = opened;
    await nav(page, "供应商");
    await row(page, "Alpha").locator(".pill", { hasText: "当前" }).waitFor();

    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "导入" }).click();
    const mark = calls.length;
    const file = JSON.stringify({ providers: [{ providerName: "Gamma", baseUrl: "https://gamma.test/v1" }] });
    await (await chooser).setFiles({ name: "providers.json", mimeType: "application/json", buffer: Buffer.from(file) });
    await callAfter(calls, mark, "import_providers");
    const reread = await callAfter(calls, mark, "list_saved_providers");
    assert.deepEqual(reread.args, { configDir: host.codexHome });
    await row(page, "Gamma").waitFor();
    assert.equal(await row(page, "Alpha").locator(".pill", { hasText: "当前" }).count(), 1);
    assert.equal(await row(page, "Alpha").getByRole("button", { name: "删除" }).isDisabled(), true);
    await opened.context.close();
  });
});


// Waits until `read()` gives a value `ok` accepts; that value.
async function until(read, ok, what, timeout = 15000) {
  let value;
  await waitUntil(() => ok((value = read())), what, timeout);
  return value;
}

const metric = (page, label) => page.locator("button.metric", { has: page.locator("span", { hasText: new RegExp(`^${label}$`) }) }).locator("strong");

describe("every view follows an action", () => {
  test("an MCP switch: the unedited editor shows the new file, 备份管理 and the overview count its backup", bounded, async () => {
    const host = newHost();
    const configDir = host.codexHome;
    const configPath = join(configDir, "config.toml");
    const before = 'model = "m"\n\n[mcp_servers.demo]\ncommand = "demo-server"\n';
    writeFileSync(configPath, before);
    const opened = await open(host);
    const { page } = opened;
    await nav(page, "TOML 配置");
    const editor = page.getByLabel("config.toml");
    assert.equal(await editor.inputValue(), before);

    await nav(page, "技能和 MCP");
    const demo = (await invoke(host, "get_skills_mcp_state", { configDir })).mcpServers[0];
    await page.locator(`[data-mcp="${demo.id}"]`).getByRole("switch").click();
    const switched = await until(() => readFileSync(configPath, "utf8"), (text) => text !== before, "the MCP switch");
    const listed = await invoke(host, "list_backups", { configDir });
    assert.equal(listed.length, 1);

    await nav(page, "TOML 配置");
    await page.waitForFunction((text) => document.querySelector("textarea")?.value === text, switched);
    assert.equal(await page.getByTestId("toml-conflict").count(), 0);
    await nav(page, "备份管理");
    await page.locator(`[data-backup="${listed[0].id}"]`).waitFor();
    await nav(page, "概览");
    assert.equal(await metric(page, "备份").textContent(), "1");

    // Saving the unedited editor asks nothing, writes nothing and keeps the switch.
    await nav(page, "TOML 配置");
    const serial = await toastSerial(page);
    await page.getByRole("button", { name: "保存", exact: true }).click();
    assert.deepEqual(await nextToast(page, serial), { text: "config.toml 没有修改，无需保存", error: false });
    assert.deepEqual(opened.dialogs, []);
    assert.equal(readFileSync(configPath, "utf8"), switched);
    await opened.context.close();
  });

  test("the enabled prompt is marked; deleting it says the instruction file stays, and it does", bounded, async () => {
    const host = newHost();
    const configDir = host.codexHome;
    const keep = await invoke(host, "save_prompt", { prompt: { id: "", title: "Keep", filename: "keep.md", content: "Be kind." } });
    const used = await invoke(host, "save_prompt", { prompt: { id: "", title: "Used", filename: "used.md", content: "Be brief." } });
    await invoke(host, "enable_saved_prompt", { configDir, id: used.id });
    const instruction = join(configDir, "external-prompt.md");
    const config = readFileSync(join(configDir, "config.toml"), "utf8");
    const opened = await open(host);
    const { page } = opened;
    await nav(page, "指令提示词");
    const usedRow = page.locator(`[data-prompt="${used.id}"]`);
    await usedRow.locator(".pill", { hasText: "已启用" }).waitFor();
    assert.equal(await page.locator(`[data-prompt="${keep.id}"] .pill`).count(), 0);

    opened.answer = false;
    await usedRow.getByRole("button", { name: "删除" }).click();
    await waitUntil(() => opened.dialogs.length === 1, "the question before deleting the enabled prompt");
    assert.ok(opened.dialogs[0].includes(instruction), opened.dialogs[0]);
    assert.match(opened.dialogs[0], /保持不变，Codex 仍会使用它/);
    assert.equal((await invoke(host, "list_saved_prompts", {})).length, 2);

    opened.answer = true;
    const serial = await toastSerial(page);
    await usedRow.getByRole("button", { name: "删除" }).click();
    assert.deepEqual(await nextToast(page, serial), { text: "Prompt 已删除，指令文件保持启用", error: false });
    await usedRow.waitFor({ state: "detached" });
    assert.deepEqual((await invoke(host, "list_saved_prompts", {})).map((p) => p.id), [keep.id]);
    assert.equal(readFileSync(instruction, "utf8"), "Be brief.");
    assert.equal(readFileSync(join(configDir, "config.toml"), "utf8"), config);

    // Enabling the other marks it, and the overview names the file.
    await page.locator(`[data-prompt="${keep.id}"]`).getByRole("button", { name: "启用" }).click();
    await page.locator(`[data-prompt="${keep.id}"] .pill`, { hasText: "已启用" }).waitFor();
    assert.equal(readFileSync(instruction, "utf8"), "Be kind.");
    await opened.context.close();
  });

  test("a check that only informs is not drawn as a warning", bounded, async () => {
    const host = newHost();
    const opened = await open(host);
    // A new home has no auth.json yet.
    const auth = opened.page.locator("ul.checks li", { has: opened.page.locator("strong", { hasText: /^auth$/ }) });
    assert.equal(await auth.getAttribute("data-severity"), "info");
    assert.equal(await auth.locator(".check-bad").count(), 0);
    assert.equal(await auth.locator(".check-info").count(), 1);
    await opened.context.close();
  });
});

describe("the session scan", () => {
  // 650 threads, newest last; every tenth is on "other", the rest on "acme", the provider config.toml names.
  function writeThreads(codexHome) {
    const threads = Array.from({ length: 650 }, (_, i) => ({
      id: `t${String(i).padStart(3, "0")}`,
      provider: i % 10 === 0 ? "other" : "acme",
      cwd: "/work/p",
      preview: `thread ${i}`,
    }));
    writeFileSync(join(codexHome, "config.toml"), 'model_provider = "acme"\n');
    return writeStateDatabase(codexHome, threads);
  }

  test("without a target it marks what 同步全部 would change, says the list is cut, and forgets another home's picks", bounded, async () => {
    const host = newHost();
    const configDir = host.codexHome;
    const database = writeThreads(configDir);
    const otherHome = join(host.home, "other-codex");
    mkdirSync(otherHome);
    const opened = await open(host);
    const { page, calls } = opened;
    await nav(page, "会话管理");

    let serial = await toastSerial(page);
    await page.getByRole("button", { name: "扫描" }).click();
    assert.deepEqual(await nextToast(page, serial), { text: "已扫描 500 / 650 个会话", error: false });
    assert.match(await page.getByTestId("scan-summary").textContent(), /500 \/ 650.*acme/);
    await page.getByLabel("仅不一致").check();
    // The newest 500 are t150..t649: fifty of them are on "other".
    assert.equal(await page.locator(".session-group summary .pill").textContent(), "50 个会话");
    await page.getByLabel("仅不一致").uncheck();

    // A pick, then another home applied with Enter: the scan and the pick go, and nothing reaches either home.
    await page.locator(".session-row", { hasText: "t640" }).locator("input").check();
    // Enter applies the field once, as leaving it does.
    const applyHome = async (path) => {
      const field = page.getByLabel("CODEX_HOME");
      await field.fill(path);
      const before = await toastSerial(page);
      const mark = calls.length;
      await field.press("Enter");
      assert.deepEqual(await nextToast(page, before), { text: "数据已刷新", error: false });
      assert.deepEqual(opened.sent("get_codex_state", mark).map((c) => c.args), [{ configDir: path }]);
    };
    await applyHome(otherHome);
    await page.locator(".empty", { hasText: "尚未扫描会话" }).waitFor();
    serial = await toastSerial(page);
    const mark = calls.length;
    await page.getByRole("button", { name: "同步选中" }).click();
    assert.deepEqual(await nextToast(page, serial), { text: "请先选择会话", error: true });
    assert.deepEqual(opened.sent("sync_selected_sessions_provider", mark), []);

    // Back home, 同步全部 changes exactly the marked fifty; 备份管理 and the overview gain its backup.
    await applyHome(configDir);
    await page.getByRole("button", { name: "扫描" }).click();
    await page.getByTestId("scan-summary").waitFor();
    serial = await toastSerial(page);
    await page.getByRole("button", { name: "同步全部" }).click();
    assert.match((await nextToast(page, serial)).text, /^已更新 65 行/);
    assert.equal(opened.dialogs.at(-1), "将当前 CODEX_HOME 中全部会话的 Provider 改为“acme”？");
    const providers = JSON.parse(
      execFileSync("/usr/bin/python3", [
        "-c",
        "import json, sqlite3, sys; print(json.dumps([r[0] for r in sqlite3.connect(sys.argv[1]).execute('SELECT DISTINCT model_provider FROM threads')]))",
        database,
      ]),
    );
    assert.deepEqual(providers, ["acme"]);
    await page.getByLabel("仅不一致").check();
    await page.waitForFunction(() => document.querySelectorAll(".session-row").length === 0);
    const backups = await invoke(host, "list_backups", { configDir });
    assert.equal(backups.length, 1);
    await nav(page, "备份管理");
    await page.locator(`[data-backup="${backups[0].id}"]`).waitFor();
    await nav(page, "概览");
    assert.equal(await metric(page, "备份").textContent(), "1");
    await opened.context.close();
  });
});

describe("layouts", () => {
  const VIEWS = ["概览", "供应商", "会话管理", "技能和 MCP", "指令提示词", "备份管理", "TOML 配置", "设置"];
  for (const width of [960, 1280]) {
    test(`at ${width} px with a long Base URL nothing reaches past the right edge`, bounded, async () => {
      const host = newHost();
      const longUrl = `https://${"very-long-host-name-".repeat(12)}example.test/v1/${"segment/".repeat(10)}`;
      const { baseUrl } = await saveProvider(host, "Long", longUrl);
      await saveProvider(host, "Short", "https://short.test/v1");
      await switchTo(host, "Long");
      // Unbroken words: a skill's description and a prompt's file name.
      writeSkill(host.codexHome, "wide", "Wide", "d".repeat(400));
      await invoke(host, "save_prompt", { prompt: { id: "", title: "Wide", filename: `${"f".repeat(200)}.md`, content: "x" } });
      const opened = await open(host, { viewport: { width, height: 760 } });
      const { page } = opened;
      for (const label of VIEWS) {
        await nav(page, label);
        const outside = await page.evaluate(() => {
          const edge = document.documentElement.clientWidth;
          const past = [];
          for (const element of document.querySelectorAll(".app *")) {
            const box = element.getBoundingClientRect();
            if (box.width === 0 || box.height === 0) continue;
            if (box.right > edge + 0.5) past.push(`${element.tagName.toLowerCase()}.${element.className} ${Math.round(box.right)}`);
          }
          const scroller = document.querySelector(".workspace-scroll");
          if (scroller.scrollWidth > scroller.clientWidth) past.push(`sideways scroll ${scroller.scrollWidth}`);
          return past;
        });
        assert.deepEqual(outside, [], `${label}: past ${width} px`);
      }
      // The long text is cut, and readable in full on hover.
      await nav(page, "供应商");
      assert.equal(await row(page, "Long").locator(`[title="${baseUrl}"]`).count(), 1);

      // A toast leaves every button of the view uncovered.
      const serial = await toastSerial(page);
      await page.getByRole("button", { name: "刷新" }).click();
      await nextToast(page, serial);
      const covered = await page.evaluate(() => {
        const toast = document.querySelector('[role="status"]').getBoundingClientRect();
        const shown = document.querySelector(".workspace-scroll").getBoundingClientRect();
        return [...document.querySelectorAll(".view button")]
          .filter((button) => {
            // Only the part of a button inside the view's scrolled area can be seen, or covered.
            const box = button.getBoundingClientRect();
            const top = Math.max(box.top, shown.top);
            const bottom = Math.min(box.bottom, shown.bottom);
            return box.width > 0 && top < bottom && box.left < toast.right && box.right > toast.left && top < toast.bottom && bottom > toast.top;
          })
          .map((button) => button.textContent || button.title);
      });
      assert.deepEqual(covered, []);
      await opened.context.close();
    });
  }
});
