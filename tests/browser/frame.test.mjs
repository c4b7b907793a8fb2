// The frame, the overview and the providers views against the real core: what each action sends,
// what the page shows afterwards, and the frame's rules (refresh, busy keys, toast, uploads, layout).
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fakeCodexBin } from "./fake_programs.mjs";
import { bounded, boundedLong, callAfter, frameReady, launchBrowser, nav, nextToast, openPage, pageSettled, toastLocator, toastSerial, waitUntil } from "./harness.mjs";
import { closeAll, TestHost } from "./testhost.mjs";

const testhostPath = process.env.HARBORLITE_TESTHOST;
assert.ok(testhostPath, "HARBORLITE_TESTHOST must name build/harborlite-testhost");
const UPLOAD_LIMIT = 20 * 1024 * 1024;
const NINE_READS = [
  "list_saved_providers",
  "list_saved_prompts",
  "get_builtin_prompt_status",
  "get_skills_mcp_state",
  "list_backups",
  "get_codex_state",
  "get_runtime_settings",
  "get_about_info",
  "get_startup_diagnostics",
];

let browser;
let bin;
const hosts = [];
const servers = [];
before(async () => {
  browser = await launchBrowser();
  bin = fakeCodexBin();
}, bounded);
after(async () => {
  const codes = await closeAll(hosts);
  for (const server of servers) await server.close();
  await browser?.close();
  if (bin) rmSync(bin, { recursive: true, force: true });
  assert.deepEqual(codes, hosts.map(() => 0), "every test host ends with status 0");
}, bounded);

function newHost() {
  const host = new TestHost(testhostPath, { env: { PATH: `${bin}:${process.env.PATH}` } });
  hosts.push(host);
  return host;
}

// The row of a saved provider (once it is live, config.toml's entry may be listed beside it).
function providerRow(page, name) {
  return page.locator("li.list-row:not([data-source=config])", {
    has: page.locator("strong", { hasText: new RegExp(`^${name}$`) }),
  });
}

// A refresh started by the test, waited for to its toast: the page sends its calls in order, so a call
// an earlier action would have sent comes before the refresh's nine reads. -> the calls since `mark`.
async function callsUpToARefresh(page, calls, mark) {
  const serial = await toastSerial(page);
  await page.getByRole("banner").getByRole("button", { name: "刷新" }).click();
  await nextToast(page, serial);
  return calls.slice(mark);
}

// A loopback stand-in for a provider's model list.
async function modelServer() {
  const server = createServer((request, response) => {
    response.setHeader("Content-Type", "application/json");
    response.end(JSON.stringify({ data: [{ id: "gpt-5.5" }, { id: "gpt-5.5-mini" }] }));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const close = () => {
    server.closeAllConnections();
    return new Promise((resolve) => server.close(resolve));
  };
  const handle = { url: `http://127.0.0.1:${server.address().port}/v1`, close };
  servers.push(handle);
  return handle;
}

describe("refresh", () => {
  test("start: nine reads without configDir on a blank field, then the field holds the Codex home", bounded, async () => {
    const host = newHost();
    const { context, page, calls } = await openPage(browser, host);
    await frameReady(page);
    await waitUntil(() => calls.length >= 9, "nine reads");
    assert.deepEqual(calls.map((c) => c.command).sort(), [...NINE_READS].sort());
    for (const call of calls) assert.deepEqual(call.args, {}, call.command);
    const field = page.getByLabel("CODEX_HOME");
    assert.equal(await field.inputValue(), host.codexHome);
    assert.equal(await toastLocator(page).count(), 0, "the start refresh shows no success toast");
    assert.equal(await page.locator(".core-status-text span").textContent(), "本地核心已连接");

    // From now on every call carries the path (the prompts too: the list marks the one in force there).
    const mark = calls.length;
    await page.getByRole("button", { name: "刷新" }).click();
    assert.deepEqual(await nextToast(page, 0), { text: "数据已刷新", error: false });
    const reads = calls.slice(mark);
    assert.equal(reads.length, 9);
    for (const call of reads) assert.deepEqual(call.args, { configDir: host.codexHome }, call.command);
    await context.close();
  });

  test("a field of spaces sends no configDir and is not filled", bounded, async () => {
    const host = newHost();
    const { context, page, calls } = await openPage(browser, host);
    await frameReady(page);
    const field = page.getByLabel("CODEX_HOME");
    await field.fill("   ");
    const mark = calls.length;
    await field.blur();
    await nextToast(page, 0);
    assert.equal(calls.length - mark, 9);
    for (const call of calls.slice(mark)) assert.deepEqual(call.args, {}, call.command);
    assert.equal(await field.inputValue(), "   ");
    await context.close();
  });

  test("a failing read is named in the toast and the other eight still apply", bounded, async () => {
    const host = newHost();
    writeFileSync(join(host.codexHome, "config.toml"), 'model = "gpt-5.5"\nmodel_provider = "from-config"\n');
    let failBackups = false;
    const { context, page } = await openPage(browser, host, {
      rewrite: (request) => (failBackups && request.command === "list_backups" ? { ...request, command: "no_such_read" } : request),
    });
    await frameReady(page);
    assert.equal(await page.getByTestId("active-provider").textContent(), "from-config");

    writeFileSync(join(host.codexHome, "config.toml"), 'model = "gpt-5.5"\nmodel_provider = "changed"\n');
    failBackups = true;
    await page.getByRole("button", { name: "刷新" }).click();
    assert.deepEqual(await nextToast(page, 0), { text: "部分数据刷新失败：备份", error: true });
    assert.equal(await page.getByTestId("active-provider").textContent(), "changed");
    await context.close();
  });

  test("a failed start still opens the frame, with the error toast", bounded, async () => {
    const host = newHost();
    const { context, page } = await openPage(browser, host, {
      rewrite: (request) => ({ ...request, command: `no_${request.command}` }),
    });
    await frameReady(page);
    const toast = await nextToast(page, 0);
    assert.equal(toast.error, true);
    assert.equal(
      toast.text,
      "部分数据刷新失败：Provider、Prompt、内置提示词、Skill/MCP、备份、Codex 配置、运行时、应用信息、启动诊断",
    );
    assert.equal(await page.getByTestId("active-provider").textContent(), "未配置");
    assert.equal(await page.getByTestId("active-location").textContent(), "-");
    // Neither this frame nor the static one drawn before the first answer says the core is connected.
    assert.equal(await page.locator(".core-status-text span").textContent(), "本地核心未响应");
    assert.ok(!(await host.asset("/")).body.toString().includes("本地核心已连接"));
    await context.close();
  });

  test("a double click sends one refresh; leaving the field while it runs starts none", bounded, async () => {
    const host = newHost();
    const { context, page, calls } = await openPage(browser, host);
    await frameReady(page);
    let mark = calls.length;
    await page.getByRole("button", { name: "刷新" }).dblclick();
    await nextToast(page, 0);
    let sent = await callsUpToARefresh(page, calls, mark);
    assert.equal(sent.filter((c) => c.command === "get_codex_state").length, 2, "the double click and the test's own");

    // Clicking the button while the field has focus: the blur starts the refresh, the click finds it busy.
    await page.getByLabel("CODEX_HOME").focus();
    const serial = await toastSerial(page);
    mark = calls.length;
    await page.getByRole("button", { name: "刷新" }).click();
    await nextToast(page, serial);
    sent = await callsUpToARefresh(page, calls, mark);
    assert.equal(sent.filter((c) => c.command === "get_codex_state").length, 2, "the blur and the test's own");
    await context.close();
  });
});

describe("toast", () => {
  // The page's timers move only when the test moves them, from the frame on.
  async function openOnPausedClock(host, options) {
    const opened = await openPage(browser, host, {
      ...options,
      beforeLoad: (p) => p.clock.install({ time: new Date("2026-01-01T00:00:00Z") }),
    });
    await frameReady(opened.page);
    await opened.page.clock.pauseAt(new Date("2026-01-01T01:00:00Z"));
    return opened;
  }

  test("hides after 3.5 s; a newer one replaces it and gets its own full time", bounded, async () => {
    const { context, page } = await openOnPausedClock(newHost());
    const refresh = page.getByRole("button", { name: "刷新" });
    await refresh.click();
    await nextToast(page, 0);
    await page.clock.runFor(3499);
    assert.equal(await toastLocator(page).textContent(), "数据已刷新");
    await page.clock.runFor(1);
    await toastLocator(page).waitFor({ state: "detached" });

    await refresh.click();
    const first = await nextToast(page, 0);
    await page.clock.runFor(2000);
    const serial = await toastSerial(page);
    await nav(page, "供应商");
    await page.getByRole("button", { name: "导出" }).click();
    const second = await nextToast(page, serial);
    assert.deepEqual([first.text, second.text], ["数据已刷新", "Provider 已导出"]);
    await page.clock.runFor(3499);
    assert.equal(await toastLocator(page).textContent(), "Provider 已导出");
    await page.clock.runFor(1);
    await toastLocator(page).waitFor({ state: "detached" });
    await context.close();
  });

  // The toast's text now, null when none shows: with the clock paused nothing is left to wait for.
  const toastNow = (page) => page.evaluate(() => document.querySelector('[role="status"]')?.textContent ?? null);

  test("a long warning stays for its length; a failure under the pointer stays until it leaves", bounded, async () => {
    const host = newHost();
    const withheld = `没有发送 API Key：${"这个地址不是它所属的服务商，密钥只发往它的服务商。".repeat(12)}`.slice(0, 300);
    let failBackups = false;
    const { context, page } = await openOnPausedClock(host, {
      standIn: (request) =>
        request.command === "test_provider_connection"
          ? { ok: true, result: { ok: true, status: 200, latencyMs: 5, modelCount: 1, url: "http://relay.test/v1/models", keyWithheld: withheld } }
          : failBackups && request.command === "list_backups"
            ? { ok: false, error: "backups unreadable" }
            : undefined,
    });
    await nav(page, "供应商");
    const form = page.getByRole("form", { name: "Provider" });
    await form.getByLabel("名称", { exact: true }).fill("Relay");
    await form.getByLabel("Base URL", { exact: true }).fill("http://relay.test/v1");
    await form.getByRole("button", { name: "连接测试" }).click();
    const warning = await nextToast(page, 0);
    assert.equal(warning.warning, true);
    assert.ok(warning.text.length > 300, warning.text);
    await page.clock.runFor(10_000);
    assert.equal(await toastNow(page), warning.text);
    await page.clock.runFor(30_000);
    await toastLocator(page).waitFor({ state: "detached" });

    failBackups = true;
    await page.getByRole("banner").getByRole("button", { name: "刷新" }).click();
    const failure = await nextToast(page, 0);
    assert.equal(failure.error, true);
    await toastLocator(page).hover();
    await page.clock.runFor(60_000);
    assert.equal(await toastNow(page), failure.text);
    // Gone from under the pointer, it gets its whole time again.
    await page.mouse.move(1, 1);
    await page.clock.runFor(3499);
    assert.equal(await toastNow(page), failure.text);
    await page.clock.runFor(1);
    await toastLocator(page).waitFor({ state: "detached" });
    await context.close();
  });
});

describe("uploads", () => {
  // A provider file of exactly `size` bytes: one provider, padded with spaces.
  function providerFile(size) {
    const body = JSON.stringify({ providers: [{ providerName: "Big", baseUrl: "https://big.test/v1" }] });
    return Buffer.concat([Buffer.from(body), Buffer.alloc(size - body.length, 0x20)]);
  }

  // Large files go to the browser as paths: it reads them itself.
  async function pickProviderFile(page, buffer) {
    const path = join(bin, `providers-${buffer.length}.json`);
    writeFileSync(path, buffer);
    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "导入" }).click();
    await (await chooser).setFiles(path);
  }

  test("a file of exactly 20 MiB arrives byte for byte; one byte more sends nothing", boundedLong, async () => {
    const host = newHost();
    const { context, page, calls } = await openPage(browser, host);
    await frameReady(page);
    await nav(page, "供应商");

    let mark = calls.length;
    await pickProviderFile(page, providerFile(UPLOAD_LIMIT + 1));
    assert.deepEqual(await nextToast(page, 0), { text: "文件超过 20 MB 上传限制", error: true });
    assert.equal((await callsUpToARefresh(page, calls, mark)).length, 9, "only the test's refresh");

    const exact = providerFile(UPLOAD_LIMIT);
    const serial = await toastSerial(page);
    mark = calls.length;
    await pickProviderFile(page, exact);
    const call = await callAfter(calls, mark, "import_providers", 90000);
    assert.deepEqual(Object.keys(call.args), ["bytes"]);
    const sent = Buffer.from(call.args.bytes, "base64");
    assert.equal(sent.length, UPLOAD_LIMIT);
    assert.equal(createHash("sha256").update(sent).digest("hex"), createHash("sha256").update(exact).digest("hex"));
    assert.deepEqual(await nextToast(page, serial), { text: "已导入 1 个 Provider", error: false });
    await providerRow(page, "Big").waitFor();

    // The picker was reset: the same file again fires again.
    mark = calls.length;
    await pickProviderFile(page, exact);
    await callAfter(calls, mark, "import_providers", 90000);
    await context.close();
  });
});

// One case per action, in order on one page: each case starts from the state the one before it left.
describe("each action of the overview and providers views sends its operation and shows its toast", () => {
  let host, server, page, calls, form, context;
  const dialogs = [];
  let answerDialog = true;
  const download = { value: null };
  const withHome = () => ({ configDir: host.codexHome });
  before(async () => {
    host = newHost();
    server = await modelServer();
    ({ context, page, calls } = await openPage(browser, host));
    await frameReady(page);
    await nav(page, "供应商");
    form = page.getByRole("form", { name: "Provider" });
    page.on("dialog", (dialog) => {
      dialogs.push(dialog.message());
      return answerDialog ? dialog.accept() : dialog.dismiss();
    });
    page.on("download", (d) => (download.value = d));
  }, bounded);
  after(() => context?.close(), bounded);

  // What the page last read, read again straight from the core just before each action.
  const read = async (command) => JSON.parse((await host.invoke(JSON.stringify({ command, arguments: withHome() }))).result);
  const snapshot = async () => ({ providers: await read("list_saved_providers"), runtime: await read("get_runtime_settings") });
  const record = (snap, name) => snap.providers.find((p) => p.providerName === name);
  const fill = async (fields) => {
    for (const [label, value] of Object.entries(fields)) await form.getByLabel(label, { exact: true }).fill(value);
  };
  const rowButton = (name, title) => providerRow(page, name).getByRole("button", { name: title, exact: true });
  // 关闭 in the top bar, answered by the toast that says what the stop found.
  // The page follows each launch, asking every second what became of Codex until it hears that it
  // ended: a stop waits for that answer, so no such question falls among a later case's calls.
  const launchesFollowed = () =>
    calls
      .filter((c) => ["launch_codex", "switch_provider_and_launch"].includes(c.command) && c.answer?.ok)
      .map((c) => JSON.parse(c.answer.result).launchId ?? JSON.parse(c.answer.result).launch?.launchId)
      .filter((launchId) => typeof launchId === "string")
      .every((launchId) =>
        calls.some((c) => c.command === "get_launch_outcome" && c.args.launchId === launchId && c.answer?.ok && JSON.parse(c.answer.result).ended),
      );
  const stopCase = (action, toast) => ({
    action,
    act: () => page.getByRole("button", { name: "关闭" }).click(),
    command: "stop_codex",
    args: () => withHome(),
    toast,
    then: () => waitUntil(launchesFollowed, "the page to hear that each launched Codex ended"),
  });
  const acmeForm = () => ({
    id: "",
    providerName: "Acme",
    baseUrl: server.url,
    model: "gpt-5.5",
    apiKey: "sk-acme",
    wireApi: "responses",
    reasoningEffort: "medium",
    requiresOpenaiAuth: true,
    hasApiKey: false,
  });

  const rows = [
    {
      action: "save the provider form",
      act: async () => {
        await fill({ 名称: "Acme", "Base URL": server.url, "API Key": "sk-acme" });
        await form.getByLabel("推理强度").selectOption("medium");
        await form.getByRole("button", { name: "保存 Provider" }).click();
      },
      command: "save_provider",
      args: () => ({ provider: acmeForm() }),
      toast: "Provider 已保存",
      then: async () => {
        await providerRow(page, "Acme").waitFor();
        assert.equal(await form.getByLabel("名称").inputValue(), "", "the form was reset");
      },
    },
    {
      action: "Enter in a form field saves as well",
      act: async () => {
        await fill({ 名称: "Beta", "Base URL": "https://beta.test/v1" });
        await form.getByLabel("Base URL").press("Enter");
      },
      command: "save_provider",
      args: () => ({
        provider: { ...acmeForm(), providerName: "Beta", baseUrl: "https://beta.test/v1", apiKey: "", reasoningEffort: "high" },
      }),
      toast: "Provider 已保存",
    },
    {
      action: "connection test of the unsaved form",
      act: async () => {
        await fill({ 名称: "Unsaved", "Base URL": server.url });
        await form.getByRole("button", { name: "连接测试" }).click();
      },
      command: "test_provider_connection",
      args: () => ({
        provider: { ...acmeForm(), providerName: "Unsaved", apiKey: "", reasoningEffort: "high" },
      }),
      toast: /^HTTP 200 · \d+ ms · 2 个模型$/,
    },
    {
      action: "switch",
      act: () => rowButton("Acme", "切换").click(),
      command: "switch_provider",
      args: (_call, snap) => ({ input: { ...record(snap, "Acme"), ...withHome() } }),
      toast: "Provider 已切换",
      then: async () => {
        assert.equal(await page.locator("li.list-row.active strong").first().textContent(), "Acme");
        assert.ok(await rowButton("Acme", "删除").isDisabled(), "the active provider cannot be deleted");
      },
    },
    {
      action: "launch",
      act: () => page.getByRole("button", { name: "启动", exact: true }).click(),
      command: "launch_codex",
      args: () => withHome(),
      toast: "Codex 已启动",
    },
    stopCase("stop while running", "Codex 已关闭"),
    stopCase("stop while nothing runs", "Codex 当前未运行"),
    {
      action: "switch and launch",
      act: () => rowButton("Beta", "切换并启动").click(),
      command: "switch_provider_and_launch",
      args: (_call, snap) => ({ input: { ...record(snap, "Beta"), ...withHome() } }),
      // Beta has no key of its own and another host: the toast says why Codex sends it no login.
      toast: /^已切换并启动 Codex · "Beta" has no API key of its own, so its table in config\.toml says requires_openai_auth = false: Codex sends no ChatGPT login to beta\.test\./,
    },
    stopCase("stop the launched Codex", "Codex 已关闭"),
    {
      action: "save the runtime settings with every key as loaded and edited",
      act: async () => {
        await page.locator(".runtime-strip select").selectOption("perProfile");
        assert.ok(await page.locator(".runtime-strip input").nth(2).isDisabled());
        await page.locator(".runtime-strip input").nth(1).fill("/tmp");
        await page.getByRole("button", { name: "保存", exact: true }).click();
      },
      command: "update_runtime_settings",
      args: (_call, snap) => ({ input: { ...snap.runtime, conversationMode: "perProfile", codexWorkdir: "/tmp", ...withHome() } }),
      toast: "启动与会话策略已保存",
    },
    {
      action: "delete, after a yes",
      act: () => rowButton("Acme", "删除").click(),
      command: "delete_saved_provider",
      args: (_call, snap) => ({ id: record(snap, "Acme").id, ...withHome() }),
      toast: "Provider 已删除",
      then: async () => {
        assert.equal(dialogs.at(-1), "删除 Provider“Acme”？");
        await providerRow(page, "Acme").waitFor({ state: "detached" });
      },
    },
    {
      action: "export",
      act: () => page.getByRole("button", { name: "导出" }).click(),
      command: "export_providers",
      args: () => ({ includeSecrets: false }),
      toast: "Provider 已导出",
      then: async (call) => {
        await waitUntil(() => download.value, "the download");
        const answer = JSON.parse(call.answer.result);
        assert.equal(download.value.suggestedFilename(), answer.fileName);
        const saved = join(host.home, "export.json");
        await download.value.saveAs(saved);
        assert.equal(readFileSync(saved, "utf8"), answer.content);
      },
    },
    {
      action: "import a provider file",
      act: async () => {
        const chooser = page.waitForEvent("filechooser");
        await page.getByRole("button", { name: "导入" }).click();
        const buffer = Buffer.from(JSON.stringify([{ providerName: "Gamma", baseUrl: "https://gamma.test/v1" }, { providerName: "Delta", baseUrl: "https://delta.test/v1" }]));
        await (await chooser).setFiles({ name: "p.json", mimeType: "application/json", buffer });
      },
      command: "import_providers",
      args: (call) => ({ bytes: call.args.bytes }),
      toast: "已导入 2 个 Provider",
    },
    {
      action: "import a provider whose id is saved: it comes in beside it, and the list says so",
      act: async () => {
        const chooser = page.waitForEvent("filechooser");
        await page.getByRole("button", { name: "导入" }).click();
        const buffer = Buffer.from(JSON.stringify([{ id: "Beta", providerName: "Beta Elsewhere", baseUrl: "https://elsewhere.test/v1" }]));
        await (await chooser).setFiles({ name: "p.json", mimeType: "application/json", buffer });
      },
      command: "import_providers",
      args: (call) => ({ bytes: call.args.bytes }),
      toast: "已导入 1 个 Provider · 详见列表上方",
      then: async () => {
        const notice = page.getByTestId("provider-notice");
        assert.equal(
          await notice.innerText(),
          "“Beta Elsewhere”的 ID Beta 已被库中另一个 Provider 使用，已导入为 Beta-2",
        );
        await providerRow(page, "Beta Elsewhere").waitFor();
        assert.equal(await providerRow(page, "Beta").getByText("https://beta.test/v1").count(), 1, "the saved one is as it was");
        await notice.getByRole("button", { name: "知道了" }).click();
        await notice.waitFor({ state: "detached" });
      },
    },
    {
      action: "import another tool's database (the core's error reaches the toast)",
      act: async () => {
        const chooser = page.waitForEvent("filechooser");
        await page.getByRole("button", { name: "Quayline" }).click();
        await (await chooser).setFiles({ name: "q.db", mimeType: "application/octet-stream", buffer: Buffer.from("not sqlite") });
      },
      command: "import_quayline_database",
      args: () => ({ ...withHome(), bytes: Buffer.from("not sqlite").toString("base64") }),
      coreError: true,
    },
    {
      action: "enable the default instruction",
      act: async () => {
        await nav(page, "概览");
        await page.getByRole("button", { name: "启用默认指令" }).click();
      },
      command: "enable_instruction",
      args: () => withHome(),
      toast: "默认指令已启用",
    },
    {
      action: "disable the instruction",
      act: () => page.getByRole("button", { name: "禁用指令" }).click(),
      command: "disable_instruction",
      args: () => ({ ...withHome(), deleteFile: false }),
      toast: "指令已禁用",
    },
  ];

  for (const row of rows) {
    test(row.action, bounded, async () => {
      const serial = await toastSerial(page);
      const snap = await snapshot();
      const mark = calls.length;
      await row.act(snap);
      const call = await callAfter(calls, mark, row.command);
      assert.deepEqual(call.args, await row.args(call, snap));
      const shown = await nextToast(page, serial);
      if (row.coreError) {
        const direct = await host.invoke(call.text);
        assert.deepEqual(shown, { text: direct.error, error: true });
      } else if (row.toast instanceof RegExp) {
        assert.match(shown.text, row.toast);
        assert.equal(shown.error, false);
      } else {
        assert.deepEqual(shown, { text: row.toast, error: false });
      }
      await row.then?.(call, snap);
    });
  }

  test("编辑 sends nothing: the form takes the record with an empty key", bounded, async () => {
    const mark = calls.length;
    await nav(page, "供应商");
    await rowButton("Beta", "编辑").click();
    assert.equal(await page.getByRole("heading", { name: "编辑 Provider" }).count(), 1);
    assert.equal(await form.getByLabel("名称").inputValue(), "Beta");
    assert.equal(await form.getByLabel("API Key").inputValue(), "");
    assert.equal(await form.getByLabel("API Key").getAttribute("placeholder"), "sk-...");
    // 新建 with an ID typed is still a new provider: the core refuses it on a taken id.
    await page.getByRole("button", { name: "新建" }).click();
    await form.getByLabel("ID", { exact: true }).fill("Beta");
    assert.equal(await page.getByRole("heading", { name: "新增 Provider" }).count(), 1);
    await pageSettled(page);
    assert.deepEqual(calls.slice(mark), []);
  });

  test("a no to the confirmation sends nothing", bounded, async () => {
    answerDialog = false;
    const mark = calls.length;
    await rowButton("Gamma", "删除").click();
    await waitUntil(() => dialogs.at(-1) === "删除 Provider“Gamma”？", "the confirmation");
    // The page's next call, read back: nothing was sent before it.
    await page.getByRole("button", { name: "刷新" }).click();
    await callAfter(calls, mark, "get_codex_state");
    assert.equal(calls.slice(mark).filter((c) => c.command === "delete_saved_provider").length, 0);
  });
});

describe("the provider form against the core", () => {
  test("the form check stops a save; a core error shows its exact text in red; core texts stay text", bounded, async () => {
    const host = newHost();
    const { context, page, calls } = await openPage(browser, host, {
      rewrite: (request) =>
        request.command === "switch_provider" ? { ...request, command: '<img src=x onerror="window.__ran=1">' } : request,
    });
    await frameReady(page);
    await nav(page, "供应商");
    const form = page.getByRole("form", { name: "Provider" });
    const save = form.getByRole("button", { name: "保存 Provider" });

    let mark = calls.length;
    await form.getByLabel("名称").fill("Nameless URL");
    await form.getByLabel("Base URL").fill("not a url");
    await save.click();
    await form.getByLabel("Base URL").fill("");
    await save.click();
    assert.equal((await callsUpToARefresh(page, calls, mark)).length, 9, "an invalid form sends nothing");

    await form.getByLabel("Base URL").fill("https://x.test/v1");
    await form.getByLabel("模型").fill("bad model!");
    let serial = await toastSerial(page);
    await save.click();
    assert.deepEqual(await nextToast(page, serial), { text: "model contains unsupported characters", error: true });

    const markup = '<b onmouseover="window.__ran=1">Bold</b>';
    serial = await toastSerial(page);
    await form.getByLabel("ID").fill("markup");
    await form.getByLabel("名称").fill(markup);
    await form.getByLabel("模型").fill("gpt-5.5");
    await save.click();
    await nextToast(page, serial);
    const row = page.locator("li.list-row").first();
    assert.equal(await row.locator("strong").textContent(), markup);
    assert.equal(await row.locator("b").count(), 0);

    serial = await toastSerial(page);
    mark = calls.length;
    await row.getByRole("button", { name: "切换", exact: true }).click();
    const shown = await nextToast(page, serial);
    assert.deepEqual(shown, { text: 'unsupported command: <img src=x onerror="window.__ran=1">', error: true });
    assert.equal(await toastLocator(page).locator("img").count(), 0);
    assert.equal(await page.evaluate(() => window.__ran ?? 0), 0);
    await context.close();
  });
});

describe("views and layout", () => {
  const cases = [
    // [width, sidebar width, metric columns, labels shown]
    [1280, 244, 4, true],
    [1100, 208, 2, true],
    [880, 68, 2, false],
  ];
  for (const [width, sidebar, columns, labels] of cases) {
    test(`at ${width} px wide`, bounded, async () => {
      const host = newHost();
      const { context, page } = await openPage(browser, host, { viewport: { width, height: 860 } });
      await frameReady(page);
      const layout = await page.evaluate(() => ({
        sidebar: document.querySelector(".sidebar").getBoundingClientRect().width,
        columns: getComputedStyle(document.querySelector(".metrics")).gridTemplateColumns.split(" ").length,
        label: getComputedStyle(document.querySelector(".nav-label")).display !== "none",
      }));
      assert.deepEqual(layout, { sidebar, columns, label: labels });
      await context.close();
    });
  }

  test("the page never gets narrower than 760 px", bounded, async () => {
    const host = newHost();
    const { context, page } = await openPage(browser, host, { viewport: { width: 640, height: 700 } });
    await frameReady(page);
    assert.equal(await page.evaluate(() => document.querySelector(".app").getBoundingClientRect().width), 760);
    await context.close();
  });

  test("every view draws; a screenshot of each when HARBORLITE_SCREENSHOTS names a directory", bounded, async () => {
    const host = newHost();
    const { context, page } = await openPage(browser, host);
    await frameReady(page);
    const shots = process.env.HARBORLITE_SCREENSHOTS;
    if (shots) mkdirSync(shots, { recursive: true });
    const views = [
      ["概览", "HARBORLITE CONSOLE"],
      ["供应商", "PROVIDER"],
      ["会话管理", "PROVIDER SYNC"],
      ["技能和 MCP", "SKILLS / MCP"],
      ["指令提示词", "MODEL_INSTRUCTIONS_FILE"],
      ["备份管理", "BACKUP MANAGER"],
      ["TOML 配置", "CODEX CONFIGURATION"],
      ["设置", "APPLICATION SETTINGS"],
    ];
    for (const [index, [label, kicker]] of views.entries()) {
      await nav(page, label);
      assert.equal(await page.locator(".topbar h1").textContent(), label);
      assert.equal(await page.locator(".topbar .kicker").textContent(), kicker);
      if (shots) await page.screenshot({ path: join(shots, `${index + 1}-${kicker.split(/\W/)[0].toLowerCase() || "view"}.png`), fullPage: true });
    }
    await context.close();
  });
});
