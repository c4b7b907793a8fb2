// The saved providers, the provider form, and what the core does with them.
import { invokeOperation } from "../core";
import { saveDownload } from "../lib/download";
import { EMPTY_PROVIDER, type CodexState, type ProviderForm, type ProviderRecord } from "../operations";
import { usePageState, type Page } from "./page";
import { offerCodexStop, offeringCodexStop } from "./runtime";
import { perform, refreshStale } from "./stale";

export const useProviders = () => usePageState((state) => state.providers);
export const useProviderForm = () => usePageState((state) => state.providerForm);

export const editProviderForm = (page: Page, changes: Partial<ProviderForm>) =>
  page.set((state) => ({ providerForm: { ...state.providerForm, ...changes } }));

export const clearProviderForm = (page: Page) => page.set({ providerForm: EMPTY_PROVIDER });

// The stored key is never sent to the page: the form's key field starts empty.
export const editSavedProvider = (page: Page, record: ProviderRecord) =>
  page.set({ providerForm: { ...EMPTY_PROVIDER, ...record, apiKey: "" } });

// The list may be stale (another window on the same data deleted a provider, or its key): when the core
// refuses a row's switch or save, the list is read again, so the row shows as it is now.
async function rereadOnRefusal<T>(page: Page, change: () => Promise<T>): Promise<T> {
  try {
    return await change();
  } catch (error) {
    await refreshStale(page, ["providers"]);
    throw error;
  }
}

// `saved` runs after the save and before the form empties (the view resets its form element there).
export const saveProvider = (page: Page, saved: () => void) =>
  page.runBusy("save-provider", async () => {
    await rereadOnRefusal(page, () => perform(page, "save_provider", { provider: page.get().providerForm }));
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
    const send = async (): Promise<CodexState | null> => {
      if (!andLaunch) return await perform(page, "switch_provider", { input });
      const launched = await perform(page, "switch_provider_and_launch", { input });
      return (launched as { state?: CodexState } | null)?.state ?? null;
    };
    const switched = await rereadOnRefusal(page, () => offeringCodexStop(page, "切换", send));
    if (!switched.done) return;
    // Why the provider's table went without OpenAI auth: the user learns why Codex sends no key there.
    const withheld = switched.value?.loginWithheld ? ` · ${switched.value.loginWithheld}` : "";
    page.showToast((andLaunch ? "已切换并启动 Codex" : "Provider 已切换") + withheld, false, switched.value?.credentialNotes);
    // Switch-and-launch stopped Codex, daemon included, before it switched.
    if (!andLaunch) await offerCodexStop(page, switched.value?.codexDaemon);
  });

export const deleteProvider = (page: Page, record: ProviderRecord) =>
  page.runBusy(`delete-${record.id}`, async () => {
    if (!page.confirm(`删除 Provider“${record.providerName}”？`)) return;
    await perform(page, "delete_saved_provider", { id: record.id, ...page.configArgs() });
    page.showToast("Provider 已删除");
  });

export const importProviders = (page: Page) =>
  page.upload("providers", "import-provider", async (bytes) => {
    // The import's own list lacks what only the Codex home knows (the active provider, config-only
    // entries): the list is read again like after a save.
    const answer = await perform(page, "import_providers", { bytes });
    page.showToast(`已导入 ${answer.imported} 个 Provider`);
  });

export const exportProviders = (page: Page) =>
  page.runBusy("export-provider", async () => {
    const answer = await invokeOperation("export_providers", { includeSecrets: false });
    // In the window the shell says where the file went, or why it could not be written (a failure is
    // the error toast); a browser saves it in its own download folder and says nothing.
    const path = await saveDownload(answer.fileName, answer.content);
    page.showToast(path === null ? "Provider 已导出" : `已导出到 ${path}`);
  });

export const importQuayline = (page: Page) =>
  page.upload("quayline", "import-quayline", async (bytes) => {
    const answer = await perform(page, "import_quayline_database", { ...page.configArgs(), bytes });
    page.showToast(`已导入 ${answer.providers} Provider、${answer.mcpServers} MCP、${answer.skills} Skill`);
  });
