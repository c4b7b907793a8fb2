// The saved providers, the provider form, and what the core does with them.
import { invokeOperation } from "../core";
import { downloadJson } from "../lib/download";
import { EMPTY_PROVIDER, type ProviderForm, type ProviderRecord } from "../operations";
import { usePageState, type Page } from "./page";
import { refreshAll } from "./refresh";
import { offerCodexStop } from "./runtime";

export const useProviders = () => usePageState((state) => state.providers);
export const useProviderForm = () => usePageState((state) => state.providerForm);

export const editProviderForm = (page: Page, changes: Partial<ProviderForm>) =>
  page.set((state) => ({ providerForm: { ...state.providerForm, ...changes } }));

export const clearProviderForm = (page: Page) => page.set({ providerForm: EMPTY_PROVIDER });

// The stored key is never sent to the page: the form's key field starts empty.
export const editSavedProvider = (page: Page, record: ProviderRecord) =>
  page.set({ providerForm: { ...EMPTY_PROVIDER, ...record, apiKey: "" } });

const readProviders = async (page: Page) =>
  page.set({ providers: await invokeOperation("list_saved_providers", page.configArgs()) });

// `saved` runs after the save and before the form empties (the view resets its form element there).
export const saveProvider = (page: Page, saved: () => void) =>
  page.runBusy("save-provider", async () => {
    await invokeOperation("save_provider", { provider: page.get().providerForm });
    await readProviders(page);
    saved();
    clearProviderForm(page);
    page.showToast("Provider 已保存");
  });

export const testProviderConnection = (page: Page) =>
  page.runBusy("test-provider", async () => {
    const answer = await invokeOperation("test_provider_connection", { provider: page.get().providerForm });
    const models = answer.modelCount !== null && answer.modelCount !== undefined ? ` · ${answer.modelCount} 个模型` : "";
    page.showToast(`HTTP ${answer.status} · ${answer.latencyMs} ms${models}`);
  });

export const switchProvider = (page: Page, record: ProviderRecord, andLaunch: boolean) =>
  page.runBusy(`switch-${record.id}`, async () => {
    const input = { ...record, ...page.configArgs() };
    if (andLaunch) await invokeOperation("switch_provider_and_launch", { input });
    const switched = andLaunch ? null : await invokeOperation("switch_provider", { input });
    await refreshAll(page);
    page.showToast(andLaunch ? "已切换并启动 Codex" : "Provider 已切换");
    await offerCodexStop(page, switched?.codexDaemon);
  });

export const deleteProvider = (page: Page, record: ProviderRecord) =>
  page.runBusy(`delete-${record.id}`, async () => {
    if (!page.confirm(`删除 Provider“${record.providerName}”？`)) return;
    page.set({ providers: await invokeOperation("delete_saved_provider", { id: record.id, ...page.configArgs() }) });
    page.showToast("Provider 已删除");
  });

export const importProviders = (page: Page) =>
  page.upload("providers", "import-provider", async (bytes) => {
    const answer = await invokeOperation("import_providers", { bytes });
    // The import's own list lacks what only the Codex home knows (the active provider, config-only
    // entries): the list is read again like after a save.
    await readProviders(page);
    page.showToast(`已导入 ${answer.imported} 个 Provider`);
  });

export const exportProviders = (page: Page) =>
  page.runBusy("export-provider", async () => {
    const answer = await invokeOperation("export_providers", { includeSecrets: false });
    downloadJson(answer.fileName, answer.content);
    // The window's shell follows with where the file went (see App).
    page.showToast("Provider 已导出");
  });

export const importQuayline = (page: Page) =>
  page.upload("quayline", "import-quayline", async (bytes) => {
    const answer = await invokeOperation("import_quayline_database", { ...page.configArgs(), bytes });
    page.set({ providers: answer.savedProviders, skillsState: answer.state });
    page.showToast(`已导入 ${answer.providers} Provider、${answer.mcpServers} MCP、${answer.skills} Skill`);
  });
