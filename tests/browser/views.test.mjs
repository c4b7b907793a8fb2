// The sessions, skills/MCP, prompts, backups, TOML and settings views against the real core, with
// fixtures made here: Codex's state database and rollout files, skill folders, a one-skill ZIP and
// backups. The operations that would reach beyond this machine (GitHub, the template source, the
// update service) are answered by stand-ins in the bridge.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { oneSkillZip, writeSkill, writeStateDatabase } from "./fixtures.mjs";
import { browserSuite, invoke } from "./suite.mjs";
import { bounded, callAfter, frameReady, nav, nextToast, openPage, toastSerial, waitUntil } from "./harness.mjs";

const suite = browserSuite();
const newHost = () => suite.newHost();

// Opens the page on one view with a yes/no answerer for the confirmations.
async function openView(host, label, options = {}) {
  const opened = await openPage(suite.browser, host, options);
  await frameReady(opened.page);
  await nav(opened.page, label);
  opened.dialogs = [];
  opened.answerYes = true;
  opened.page.on("dialog", (dialog) => {
    opened.dialogs.push(dialog.message());
    return opened.answerYes ? dialog.accept() : dialog.dismiss();
  });
  return opened;
}

// Runs `act`, returns the first call of `command` it sent and the toast that followed (or none).
async function step(opened, command, act, { toast = true } = {}) {
  const serial = await toastSerial(opened.page);
  const mark = opened.calls.length;
  await act();
  const call = await callAfter(opened.calls, mark, command);
  await waitUntil(() => call.answer, `the answer to ${command}`);
  if (!toast) {
    // The next toast is that of a refresh the test starts now.
    await opened.page.getByRole("banner").getByRole("button", { name: "刷新" }).click();
    assert.deepEqual(await nextToast(opened.page, serial), { text: "数据已刷新", error: false }, `${command} shows no toast`);
    assert.equal(await toastSerial(opened.page), serial + 1, `${command} shows no toast`);
    return { call };
  }
  return { call, shown: await nextToast(opened.page, serial) };
}

// The toast of a call the core must have answered with success: `success(result)`.
function expectedToast(call, success) {
  assert.ok(call.answer.ok, `${call.command} failed: ${call.answer.error}`);
  return { text: success(JSON.parse(call.answer.result)), error: false };
}

// The page sends its calls in order: whatever `act` sent comes before the nine reads of a refresh the
// test starts afterwards.
async function nothingSent(opened, act) {
  const mark = opened.calls.length;
  await act();
  const serial = await toastSerial(opened.page);
  await opened.page.getByRole("banner").getByRole("button", { name: "刷新" }).click();
  await nextToast(opened.page, serial);
  assert.equal(opened.calls.length - mark, 9, opened.calls.slice(mark).map((c) => c.command).join(", "));
}

describe("sessions view", () => {
  const threads = [
    { id: "t-login", provider: "acme", cwd: "/work/proj2", preview: "Fix login bug", firstUserMessage: "please fix the sign-in" },
    { id: "t-notes", provider: "acme", cwd: "/work/proj2", preview: null, firstUserMessage: "Summarise the notes" },
    { id: "t-euro", provider: "other", cwd: "/work/proj10", preview: "Über café", firstUserMessage: "second" },
    { id: "t-loose", provider: null, cwd: null, preview: "loose end", firstUserMessage: "x" },
  ];

  test("scan, filter, search, grouping, selection and sync", bounded, async () => {
    const host = newHost();
    writeStateDatabase(host.codexHome, threads);
    const opened = await openView(host, "会话管理");
    const { page, calls } = opened;
    const configDir = host.codexHome;
    const tree = page.locator(".session-tree");
    const rowIds = () => page.locator(".session-row .row-main .mono").allTextContents();
    const groupKeys = () => page.locator(".session-group summary .mono").allTextContents();
    assert.equal(await page.locator(".empty").textContent(), "尚未扫描会话");

    await page.getByPlaceholder("目标 Provider").fill(" acme ");
    let { call, shown } = await step(opened, "get_session_sync_status", () => page.getByRole("button", { name: "扫描" }).click());
    assert.deepEqual(call.args, { configDir, targetProvider: "acme" });
    assert.deepEqual(shown, { text: "已扫描 4 个会话", error: false });
    const scanned = JSON.parse(call.answer.result).sessions;

    // Groups: numeric collation of their keys (proj2 before proj10); sessions keep the scan's order. The
    // session without a working directory is placed by the core (from its rollout file's folder).
    const looseKey = scanned.find((s) => s.id === "t-loose").projectPath || "未归类";
    const keys = await groupKeys();
    assert.deepEqual([...keys].sort(), [looseKey, "/work/proj10", "/work/proj2"].sort());
    assert.ok(keys.indexOf("/work/proj2") < keys.indexOf("/work/proj10"), keys.join(", "));
    const groups = page.locator(".session-group", { hasText: "/work/proj" });
    assert.equal(await groups.nth(0).locator("summary strong").textContent(), scanned.find((s) => s.id === "t-login").projectName);
    assert.equal(await groups.nth(0).locator("summary .pill").textContent(), "2 个会话");
    assert.match(await groups.nth(0).locator("summary .pill").getAttribute("class"), /pill-ok/);
    assert.match(await groups.nth(1).locator("summary .pill").getAttribute("class"), /pill-bad/);
    const order = scanned.filter((s) => s.projectPath === "/work/proj2").map((s) => s.id);
    assert.deepEqual(await groups.nth(0).locator(".session-row .row-main .mono").allTextContents(), order);
    const notes = page.locator(".session-row", { hasText: "t-notes" });
    assert.equal(await notes.locator("strong").textContent(), "Summarise the notes");
    assert.equal(await page.locator(".session-row", { hasText: "t-loose" }).locator(".pill").textContent(), "未设置");

    // Search over the six fields, lower-cased the zh-CN way; the mismatch filter.
    const search = page.getByPlaceholder("搜索会话");
    for (const [text, ids] of [
      ["SIGN-IN", ["t-login"]],
      ["über", ["t-euro"]],
      ["proj10", ["t-euro"]],
      ["nothing like it", []],
    ]) {
      await search.fill(text);
      assert.deepEqual(await rowIds(), ids, text);
    }
    await search.fill("");
    await page.getByLabel("仅不一致").check();
    assert.deepEqual((await rowIds()).sort(), ["t-euro", "t-loose"]);
    await page.getByLabel("仅不一致").uncheck();

    // Selection by id, hidden rows included; nothing selected asks for a selection first.
    await nothingSent(opened, async () => {
      const serial = await toastSerial(page);
      await page.getByRole("button", { name: "同步选中" }).click();
      assert.deepEqual(await nextToast(page, serial), { text: "请先选择会话", error: true });
    });
    await page.locator(".session-row", { hasText: "t-euro" }).locator("strong").click();
    await search.fill("login");
    await page.locator(".session-row", { hasText: "t-login" }).click();
    opened.answerYes = false;
    await nothingSent(opened, () => page.getByRole("button", { name: "同步选中" }).click());
    assert.equal(opened.dialogs.at(-1), "同步 2 个会话的 Provider？");
    opened.answerYes = true;
    ({ call, shown } = await step(opened, "sync_selected_sessions_provider", () =>
      page.getByRole("button", { name: "同步选中" }).click(),
    ));
    assert.deepEqual(call.args, { input: { configDir, targetProvider: "acme", sessionIds: ["t-euro", "t-login"] } });
    const synced = JSON.parse(call.answer.result);
    await waitUntil(() => calls.at(-1).command === "get_session_sync_status" && calls.at(-1).answer, "the scan after the sync");
    await page.waitForFunction(() => document.querySelector('[role="status"]')?.textContent.startsWith("已更新"));
    assert.equal(
      await page.getByRole("status").textContent(),
      `已更新 ${synced.changedDatabaseRows} 行、${synced.changedRolloutFiles.length} 个记录文件`,
    );
    assert.equal(await page.locator(".session-row input:checked").count(), 0, "the scan after a sync clears the selection");

    // "同步全部" says what it does and sends the target at the top level.
    await search.fill("");
    ({ call } = await step(opened, "sync_sessions_provider", () => page.getByRole("button", { name: "同步全部" }).click()));
    assert.equal(opened.dialogs.at(-1), "将当前 CODEX_HOME 中全部会话的 Provider 改为“acme”？");
    assert.deepEqual(call.args, { configDir, targetProvider: "acme" });

    // No target: nothing differs, so "only mismatched" leaves an empty tree without the empty text.
    await page.getByPlaceholder("目标 Provider").fill("");
    ({ call } = await step(opened, "get_session_sync_status", () => page.getByRole("button", { name: "扫描" }).click()));
    assert.deepEqual(call.args, { configDir });
    await page.getByLabel("仅不一致").check();
    assert.equal(await tree.count(), 1);
    assert.deepEqual(await rowIds(), []);
    assert.equal(await page.locator(".empty").count(), 0);
    await opened.context.close();
  });
});

describe("skills and MCP view", () => {
  test("switches, installs, imports and update checks", bounded, async () => {
    const host = newHost();
    writeSkill(host.codexHome, "alpha", "Alpha", "first <b>skill</b>");
    writeSkill(host.codexHome, ".system/sys-one", "Sys One", "a system skill");
    writeSkill(host.codexHome, "notes", "Notes", "");  // no description: Codex ignores it
    writeFileSync(join(host.codexHome, "config.toml"), 'model = "gpt-5.5"\n\n[mcp_servers.demo]\ncommand = "demo-server"\n');
    const opened = await openView(host, "技能和 MCP", {
      standIn: (request) =>
        request.command === "install_skill_github" ? { ok: false, error: "GitHub is out of reach in this test" } : undefined,
    });
    const { page } = opened;
    const configDir = host.codexHome;
    const state = await invoke(host, "get_skills_mcp_state", { configDir });
    const alpha = state.skills.find((s) => s.name === "Alpha");
    const system = state.skills.find((s) => s.name === "Sys One");
    const demo = state.mcpServers[0];

    const alphaRow = page.locator(`[data-skill="${alpha.id}"]`);
    assert.equal(await alphaRow.locator(".muted.small").first().textContent(), "first <b>skill</b>");
    const systemSwitch = page.locator(`[data-skill="${system.id}"]`).getByRole("switch");
    assert.ok(await systemSwitch.isDisabled());
    assert.equal(await systemSwitch.getAttribute("title"), "系统技能不可切换");
    const notesRow = page.locator(`[data-skill="${state.skills.find((s) => s.name === "Notes").id}"]`);
    assert.equal(await notesRow.locator(".pill").textContent(), "Codex 忽略");
    await notesRow.getByText("Codex 不加载此技能：missing field `description`").waitFor();
    assert.ok(await notesRow.getByRole("switch").isDisabled());
    assert.equal(await notesRow.getByRole("switch").getAttribute("aria-checked"), "false");

    let { call } = await step(opened, "toggle_codex_skill", () => alphaRow.getByRole("switch").click(), { toast: false });
    assert.deepEqual(call.args, { configDir, id: alpha.id, enabled: false });
    assert.ok(call.answer.ok, call.answer.error);
    await alphaRow.locator(".pill", { hasText: "已停用" }).waitFor();

    ({ call } = await step(opened, "toggle_codex_mcp", () => page.locator(`[data-mcp="${demo.id}"]`).getByRole("switch").click(), {
      toast: false,
    }));
    assert.deepEqual(call.args, { configDir, id: demo.id, enabled: !demo.enabled });

    let shown;
    ({ call, shown } = await step(opened, "import_existing_skills_mcp", () => page.getByRole("button", { name: "扫描导入" }).click()));
    assert.deepEqual(call.args, { configDir });
    assert.deepEqual(shown, expectedToast(call, (r) => r.message || "导入完成"));

    ({ call, shown } = await step(opened, "check_skill_updates", () => page.getByRole("button", { name: "检查更新" }).click()));
    assert.deepEqual(call.args, { configDir });
    assert.deepEqual(shown, expectedToast(call, (r) => (r.errors?.length ? `${r.errors.length} 项检查失败` : "更新检查完成")));

    await page.getByPlaceholder("owner/repository").fill(" owner/repo ");
    ({ call, shown } = await step(opened, "install_skill_github", () => page.getByRole("button", { name: "GitHub 安装" }).click()));
    assert.deepEqual(call.args, { configDir, repository: "owner/repo", branch: "main" });
    assert.deepEqual(shown, { text: "GitHub is out of reach in this test", error: true });
    await page.getByPlaceholder("main").fill("");
    ({ call } = await step(opened, "install_skill_github", () => page.getByRole("button", { name: "GitHub 安装" }).click()));
    assert.deepEqual(call.args, { configDir, repository: "owner/repo" }, "a cleared branch is not sent");

    const zip = oneSkillZip("zipped", "Zipped", "from an archive");
    ({ call, shown } = await step(opened, "install_skill_zip", async () => {
      const chooser = page.waitForEvent("filechooser");
      await page.getByRole("button", { name: "ZIP 安装" }).click();
      await (await chooser).setFiles({ name: "one.zip", mimeType: "application/zip", buffer: zip });
    }));
    assert.deepEqual(call.args, { configDir, fileName: "one.zip", bytes: zip.toString("base64") });
    assert.deepEqual(shown, expectedToast(call, (r) => r.message));
    await page.locator(".list-row strong", { hasText: "Zipped" }).waitFor();

    // Again: the folder is there and an upload names no source, so the page asks, naming it, and sends
    // the install once more with the replace flag; the answer names the copy kept.
    const asked = opened.dialogs.length;
    ({ call, shown } = await step(opened, "install_skill_zip", async () => {
      const chooser = page.waitForEvent("filechooser");
      await page.getByRole("button", { name: "ZIP 安装" }).click();
      await (await chooser).setFiles({ name: "one.zip", mimeType: "application/zip", buffer: zip });
    }));
    assert.equal(call.answer.ok, false);
    assert.equal(opened.dialogs.length, asked + 1);
    assert.equal(opened.dialogs.at(-1), "技能文件夹 “zipped” 不是从这个来源安装的。替换它？原来的文件夹会另存一份副本。");
    const resent = opened.calls.filter((c) => c.command === "install_skill_zip").at(-1);
    assert.deepEqual(resent.args, { configDir, fileName: "one.zip", bytes: zip.toString("base64"), replace: true });
    assert.deepEqual(shown, expectedToast(resent, (r) => r.message));
    assert.match(shown.text, /^Installed: zipped; the former zipped is kept in .*replaced-skills\/zipped-/);
    await opened.context.close();
  });
});

describe("prompts view", () => {
  test("saved prompts and built-in templates", bounded, async () => {
    const host = newHost();
    const stale = [{ id: "gone", title: "Unreachable", description: "d", applied: false, contentSource: "remote", error: "source <i>down</i>", available: false }];
    const opened = await openView(host, "指令提示词", {
      standIn: (request) => (request.command === "refresh_builtin_prompts" ? { ok: true, result: stale } : undefined),
    });
    const { page } = opened;
    const configDir = host.codexHome;
    const form = page.getByRole("form", { name: "Prompt" });

    await nothingSent(opened, async () => {
      await form.getByLabel("标题").fill("Reviewer");
      await form.getByRole("button", { name: "保存 Prompt" }).click();
    });
    await form.getByLabel("文件名").fill("reviewer.md");
    await form.getByLabel("内容").fill("Review carefully.");
    let { call, shown } = await step(opened, "save_prompt", () => form.getByLabel("文件名").press("Enter"));
    assert.deepEqual(call.args, { prompt: { id: "", title: "Reviewer", filename: "reviewer.md", content: "Review carefully." } });
    assert.deepEqual(shown, { text: "Prompt 已保存", error: false });
    assert.equal(await form.getByLabel("标题").inputValue(), "");
    const saved = (await invoke(host, "list_saved_prompts", {}))[0];
    const row = page.locator(`[data-prompt="${saved.id}"]`);

    await row.getByRole("button", { name: "编辑" }).click();
    assert.equal(await page.getByRole("heading", { name: "编辑 Prompt" }).count(), 1);
    await form.getByLabel("内容").fill("Review very carefully.");
    ({ call } = await step(opened, "save_prompt", () => form.getByRole("button", { name: "保存 Prompt" }).click()));
    assert.equal(call.args.prompt.id, saved.id, "saving an edited prompt keeps its id");

    ({ call, shown } = await step(opened, "enable_saved_prompt", () => row.getByRole("button", { name: "启用" }).click()));
    assert.deepEqual(call.args, { configDir, id: saved.id });
    assert.deepEqual(shown, expectedToast(call, () => "Prompt 已启用"));

    ({ call, shown } = await step(opened, "remember_current_instruction", () => page.getByRole("button", { name: "记住当前指令" }).click()));
    assert.deepEqual(call.args, { configDir });
    assert.deepEqual(shown, expectedToast(call, () => "当前指令已保存"));

    const templates = await invoke(host, "get_builtin_prompt_status", { configDir });
    // The bundled texts are always there.
    const usable = templates.find((t) => t.available);
    assert.ok(usable, "no usable built-in template");
    ({ call, shown } = await step(opened, "enable_instruction_template", () =>
      page.locator(`[data-template="${usable.id}"]`).getByRole("button", { name: "启用" }).click(),
    ));
    assert.deepEqual(call.args, { configDir, templateId: usable.id });
    assert.deepEqual(shown, expectedToast(call, () => "内置模板已启用"));

    ({ call, shown } = await step(opened, "refresh_builtin_prompts", () => page.getByRole("button", { name: "刷新" }).nth(1).click()));
    assert.deepEqual(call.args, { configDir });
    // The only template's download failed: a failure, with its reason, never a green "refreshed".
    assert.deepEqual(shown, { text: "内置模板刷新失败 · Unreachable：source <i>down</i>", error: true });
    const gone = page.locator('[data-template="gone"]');
    assert.equal(await gone.locator(".error-text").textContent(), "source <i>down</i>");
    assert.ok(await gone.getByRole("button", { name: "启用" }).isDisabled());

    const count = await page.locator("[data-prompt]").count();
    const removed = page.locator("[data-prompt]").first();
    const id = await removed.getAttribute("data-prompt");
    ({ call, shown } = await step(opened, "delete_saved_prompt", () => removed.getByRole("button", { name: "删除" }).click()));
    assert.deepEqual(call.args, { id });
    assert.equal(opened.dialogs.length, 0, "deleting one not enabled asks nothing");
    assert.deepEqual(shown, expectedToast(call, () => "Prompt 已删除"));
    assert.equal(await page.locator("[data-prompt]").count(), count - 1);
    await opened.context.close();
  });
});

describe("backups view", () => {
  test("the limit field starts at the stored limit; save and restore", bounded, async () => {
    const host = newHost();
    const configDir = host.codexHome;
    await invoke(host, "set_backup_limit", { limit: 150 });
    writeFileSync(join(configDir, "config.toml"), 'model = "gpt-5"\n');
    for (const model of ["gpt-5.5", "gpt-5.5-mini"])
      await invoke(host, "save_provider_toml_config", { input: { configDir, configText: `model = "${model}"\n`, apiKey: "" } });
    const opened = await openView(host, "备份管理");
    const { page } = opened;
    const limit = page.getByLabel("每个 CODEX_HOME 保留");
    assert.equal(await limit.inputValue(), "150", "the stored limit, not the default");

    // Saving what the user did not edit keeps it.
    let { call, shown } = await step(opened, "set_backup_limit", () => page.getByRole("button", { name: "保存" }).click());
    assert.deepEqual(call.args, { limit: 150 });
    assert.deepEqual(shown, { text: "备份保留数量已保存", error: false });

    await limit.fill("200");
    ({ call } = await step(opened, "set_backup_limit", () => page.getByRole("button", { name: "保存" }).click()));
    assert.deepEqual(call.args, { limit: 200 });
    assert.equal(await limit.inputValue(), String(JSON.parse(call.answer.result).backupLimit));
    await callAfter(opened.calls, opened.calls.indexOf(call), "list_backups");

    const backups = await invoke(host, "list_backups", { configDir });
    assert.ok(backups.length >= 1, "the saves above took backups");
    const oldest = backups.at(-1);
    const restoreButton = page.locator(`[data-backup="${oldest.id}"]`).getByRole("button", { name: "恢复" });
    opened.answerYes = false;
    await nothingSent(opened, () => restoreButton.click());
    assert.match(opened.dialogs.at(-1), /^恢复 .* 的备份（原因：保存 config\.toml）？恢复前会先备份当前的配置文件。$/);
    opened.answerYes = true;
    ({ call, shown } = await step(opened, "restore_backup", () => restoreButton.click()));
    assert.deepEqual(call.args, { configDir, backupId: oldest.id });
    assert.deepEqual(shown, expectedToast(call, () => "备份已恢复"));
    await opened.context.close();
  });
});

describe("TOML view", () => {
  test("save, a core error, and unsaved edits that survive a refresh", bounded, async () => {
    const host = newHost();
    const configDir = host.codexHome;
    const configPath = join(configDir, "config.toml");
    writeFileSync(configPath, '# mine\nmodel = "gpt-5.5"\n');
    const opened = await openView(host, "TOML 配置");
    const { page } = opened;
    const editor = page.getByLabel("config.toml");
    assert.equal(await editor.inputValue(), '# mine\nmodel = "gpt-5.5"\n');

    const text = '# mine\nmodel = "gpt-5.5-mini"\n';
    await editor.fill(text);
    let { call, shown } = await step(opened, "save_provider_toml_config", () => page.getByRole("button", { name: "保存" }).click());
    assert.deepEqual(call.args, { input: { configDir, configText: text, apiKey: "" } });
    assert.deepEqual(shown, { text: "config.toml 已保存", error: false });
    assert.equal(readFileSync(configPath, "utf8"), text);

    await editor.fill("model = [");
    ({ shown } = await step(opened, "save_provider_toml_config", () => page.getByRole("button", { name: "保存" }).click()));
    assert.equal(shown.error, true);
    assert.match(shown.text, /^invalid config\.toml: /);

    // A refresh keeps the unsaved text; discarding brings back the file as last read.
    await step(opened, "get_codex_state", () => page.getByRole("button", { name: "刷新" }).click());
    assert.equal(await editor.inputValue(), "model = [");
    await page.getByRole("button", { name: "放弃修改" }).click();
    assert.equal(await editor.inputValue(), text);
    writeFileSync(configPath, 'model = "outside"\n');
    await step(opened, "get_codex_state", () => page.getByRole("button", { name: "刷新" }).click());
    assert.equal(await editor.inputValue(), 'model = "outside"\n', "an unedited editor follows the file");
    await opened.context.close();
  });
});

describe("settings view", () => {
  const update = { hasUpdate: true, version: "9.9.9", publishedAt: "2026-05-06T07:08:09Z", message: "发现新版本", sameVersion: false };

  test("about rows, an update check with an update, and the install with its confirmation", bounded, async () => {
    const host = newHost();
    let nextCheck = update;
    const opened = await openView(host, "设置", {
      standIn: (request) => {
        if (request.command === "check_online_update") return { ok: true, result: nextCheck };
        if (request.command === "download_and_apply_update") return { ok: true, result: { applied: true } };
        return undefined;
      },
    });
    const { page } = opened;
    const about = await invoke(host, "get_about_info", { configDir: host.codexHome });
    const rows = async () => {
      const terms = await page.locator("dt").allTextContents();
      const values = await page.locator("dd").allTextContents();
      return Object.fromEntries(terms.map((t, i) => [t, values[i]]));
    };
    const before = await rows();
    assert.equal(before["当前版本"], about.version);
    assert.equal(before["名称"], "Harborlite");
    assert.equal(before["数据目录"], about.dataDir);
    assert.equal(before["Codex"], "未检测");
    assert.equal(before["目标版本"], "-");

    let { call, shown } = await step(opened, "check_online_update", () => page.getByRole("button", { name: "检查更新" }).click());
    assert.deepEqual(call.args, { currentVersion: about.version, includeCurrent: true });
    assert.deepEqual(shown, { text: "发现 Harborlite 9.9.9", error: false });
    assert.equal((await rows())["状态"], "发现新版本");
    const install = page.getByRole("button", { name: "安装 9.9.9" });
    opened.answerYes = false;
    await nothingSent(opened, () => install.click());
    assert.equal(opened.dialogs.at(-1), "安装 Harborlite 9.9.9？");
    opened.answerYes = true;
    ({ call, shown } = await step(opened, "download_and_apply_update", () => install.click()));
    assert.deepEqual(call.args, { currentVersion: about.version, allowCurrentVersion: false });
    assert.deepEqual(shown, { text: "更新已准备，正在重启", error: false });

    nextCheck = { hasUpdate: false, message: "当前已是最新版本" };
    ({ shown } = await step(opened, "check_online_update", () => page.getByRole("button", { name: "检查更新" }).click()));
    assert.deepEqual(shown, { text: "当前已是最新版本", error: false });
    assert.equal(await install.count(), 0);
    assert.equal((await rows())["状态"], "当前已是最新版本");
    await opened.context.close();
  });
});

describe("a long list", () => {
  test("draws the rows near the view, in order and in place, keeps the focused row, and a keystroke in the form leaves the list alone", bounded, async () => {
    const host = newHost();
    const providers = Array.from({ length: 1500 }, (_, i) => ({
      id: `p${i}`,
      providerName: `Provider ${i}`,
      baseUrl: `https://api${i}.example.com/v1`,
      model: "gpt-5.5",
      apiKey: `sk-long-${i}`,
    }));
    for (let first = 0; first < providers.length; first += 500) {
      await invoke(host, "import_providers", { content: JSON.stringify({ providers: providers.slice(first, first + 500) }) });
    }
    const listed = (await invoke(host, "list_saved_providers", {})).map((record) => record.id);
    const opened = await openView(host, "供应商");
    const { page } = opened;
    const scroller = page.locator(".workspace-scroll");
    const drawnIds = () => page.locator("li[data-provider]").evaluateAll((rows) => rows.map((row) => row.dataset.provider));
    // The rows drawn are one run of the listing's order (beside a held row), a small share of it.
    const drawnRun = async () => {
      const ids = await drawnIds();
      assert.ok(ids.length > 0 && ids.length < 100, `${ids.length} rows drawn of ${listed.length}`);
      const from = listed.indexOf(ids[0]);
      assert.deepEqual(ids, listed.slice(from, from + ids.length));
      return ids;
    };
    await page.locator(`li[data-provider="${listed[0]}"]`).waitFor();
    await drawnRun();

    // The end of the scroll is the end of the list: its last row drawn where the list ends.
    await scroller.evaluate((element) => (element.scrollTop = element.scrollHeight));
    const last = page.locator(`li[data-provider="${listed.at(-1)}"]`);
    await last.waitFor();
    await waitUntil(
      async () =>
        last.evaluate((row) => Math.abs(row.closest("ul").getBoundingClientRect().bottom - row.getBoundingClientRect().bottom) < 1),
      "the last row at the list's end",
    );
    assert.equal((await drawnRun()).at(-1), listed.at(-1));

    // Halfway down, the rows drawn are those halfway through the list.
    await scroller.evaluate((element) => (element.scrollTop = element.scrollHeight / 2));
    await waitUntil(async () => (await drawnIds()).includes(listed[750]), "row 750 drawn halfway down");
    await drawnRun();

    // A focused row stays drawn and focused while the list scrolls far from it.
    await scroller.evaluate((element) => (element.scrollTop = 0));
    const firstEdit = page.locator(`li[data-provider="${listed[0]}"]`).getByRole("button", { name: "编辑" });
    await firstEdit.focus();
    await scroller.evaluate((element) => (element.scrollTop = element.scrollHeight));
    await last.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.closest("li")?.dataset.provider), listed[0]);
    // 编辑 scrolls the form into view (smoothly): the list follows until the scroll ends.
    await scroller.evaluate((element) => {
      window.scrollEnded = new Promise((resolve) => element.addEventListener("scrollend", resolve, { once: true }));
    });
    await page.keyboard.press("Enter");
    await waitUntil(async () => (await page.locator("input[name=providerName]").inputValue()) === "Provider 0", "the held row's 编辑");
    await page.evaluate(() => window.scrollEnded.then(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))));

    // Typing in the form changes nothing in the list.
    await page.evaluate(() => {
      window.listChanges = 0;
      new MutationObserver((records) => (window.listChanges += records.length)).observe(document.querySelector("ul.list"), {
        subtree: true,
        childList: true,
        attributes: true,
        characterData: true,
      });
    });
    await page.locator("input[name=providerName]").pressSequentially(" renamed");
    assert.equal(await page.locator("input[name=providerName]").inputValue(), "Provider 0 renamed");
    assert.equal(await page.evaluate(() => window.listChanges), 0);
    await opened.context.close();
  });

  test("of backups draws the rows near the view, though the table scrolls sideways in a box as tall as itself", bounded, async () => {
    const host = newHost();
    const configDir = host.codexHome;
    await invoke(host, "set_backup_limit", { limit: 200 });
    writeFileSync(join(configDir, "config.toml"), 'model = "gpt-5"\n');
    for (let i = 0; i < 200; i += 1)
      await invoke(host, "save_provider_toml_config", { input: { configDir, configText: `model = "gpt-5.${i}"\n`, apiKey: "" } });
    const listed = (await invoke(host, "list_backups", {})).map((record) => record.id);
    assert.equal(listed.length, 200);
    const opened = await openView(host, "备份管理");
    const { page } = opened;
    const drawnIds = () => page.locator("tr[data-backup]").evaluateAll((rows) => rows.map((row) => row.dataset.backup));
    await page.locator(`tr[data-backup="${listed[0]}"]`).waitFor();
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const top = await drawnIds();
    assert.ok(top.length < 60, `${top.length} rows drawn of ${listed.length}`);
    assert.deepEqual(top, listed.slice(0, top.length));

    const scroller = page.locator(".workspace-scroll");
    await waitUntil(async () => {
      await scroller.evaluate((element) => (element.scrollTop = element.scrollHeight));
      return (await drawnIds()).includes(listed.at(-1));
    }, "the oldest backup drawn at the end");
    const bottom = await drawnIds();
    assert.ok(bottom.length < 60, `${bottom.length} rows drawn of ${listed.length}`);
    assert.deepEqual(bottom, listed.slice(-bottom.length));
    await opened.context.close();
  });

  test("of session groups draws the groups near the view, and a folded group stays folded once scrolled back to", bounded, async () => {
    const host = newHost();
    const keys = Array.from({ length: 400 }, (_, i) => `/work/p${String(i).padStart(3, "0")}`);
    writeStateDatabase(
      host.codexHome,
      keys.map((cwd, i) => ({ id: `t${i}`, provider: "acme", cwd, preview: `session ${i}` })),
    );
    const opened = await openView(host, "会话管理");
    const { page } = opened;
    const scroller = page.locator(".workspace-scroll");
    await page.getByRole("button", { name: "扫描" }).click();
    const drawnKeys = () => page.locator(".session-group summary .mono").allTextContents();
    const first = page.locator(".session-group", { hasText: keys[0] });
    await first.waitFor();
    const top = await drawnKeys();
    assert.ok(top.length > 0 && top.length < 60, `${top.length} groups drawn of ${keys.length}`);
    assert.deepEqual(top, keys.slice(0, top.length));

    await first.locator("summary").click();
    await waitUntil(async () => !(await first.evaluate((group) => group.open)), "the first group folded");
    // Let go of the focus, which would keep the group drawn wherever it is.
    await page.evaluate(() => document.activeElement?.blur());
    // Rows measured on the way change the list's height: the end is where the scroll stays.
    await waitUntil(async () => {
      await scroller.evaluate((element) => (element.scrollTop = element.scrollHeight));
      return (await drawnKeys()).includes(keys.at(-1));
    }, "the last group drawn at the end");
    await waitUntil(async () => (await first.count()) === 0, "the first group no longer drawn");
    await scroller.evaluate((element) => (element.scrollTop = 0));
    await first.waitFor();
    assert.equal(await first.evaluate((group) => group.open), false);
    assert.equal(await page.locator(".session-group", { hasText: keys[1] }).evaluate((group) => group.open), true);
    await opened.context.close();
  });
});
