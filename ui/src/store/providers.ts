// The saved providers, the provider form, and what the core does with them.
import { invokeOperation } from "../core";
import { saveDownload } from "../lib/download";
import { askKeyForNewAddress, keyMoveOf } from "../lib/keyForNewAddress";
import {
  EMPTY_PROVIDER,
  type CodexState,
  type ProviderForm,
  type ProviderRecord,
  type RenamedProvider,
} from "../operations";
import { usePageState, type Page } from "./page";
import { followLaunch, offerCodexStop, offeringCodexStop } from "./runtime";
import { perform } from "./stale";
import { agreesToSwitch } from "./switchPreview";

export const useProviders = () => usePageState((state) => state.providers);
export const useProviderForm = () => usePageState((state) => state.providerForm);
export const useProviderNotice = () => usePageState((state) => state.providerNotice);

export const dismissProviderNotice = (page: Page) => page.set({ providerNotice: [] });

// What an import's answer names besides its count: providers whose id was saved for another provider
// (they came in under an id of their own), those the library held already (left as they are), and MCP
// servers the Codex home had already (the user's text kept).
interface ImportNames {
  renamedProviders: RenamedProvider[];
  providersAlreadySaved: string[];
  mcpServersKept?: string[];
}

export function importNotice(answer: ImportNames): string[] {
  const lines = answer.renamedProviders.map(
    (renamed) => `“${renamed.providerName}”的 ID ${renamed.from} 已被库中另一个 Provider 使用，已导入为 ${renamed.to}`,
  );
  if (answer.providersAlreadySaved.length > 0)
    lines.push(`库中已有相同的 Provider，未改动：${answer.providersAlreadySaved.join("、")}`);
  if (answer.mcpServersKept && answer.mcpServersKept.length > 0)
    lines.push(`已有同名 MCP 服务，保留你的版本，未导入：${answer.mcpServersKept.join("、")}`);
  return lines;
}

export const editProviderForm = (page: Page, changes: Partial<ProviderForm>) =>
  page.set((state) => ({ providerForm: { ...state.providerForm, ...changes } }));

export const clearProviderForm = (page: Page) => page.set({ providerForm: EMPTY_PROVIDER });

// The stored key is never sent to the page: the form's key field starts empty. The form takes only its
// own members: the core refuses a member the save does not declare, and the row's listing members
// (active, notSwitchableReason, unknownWireApi) are none of the provider's. `editedId` says which row
// the form edits: without it a save is a new provider, which the core refuses on a taken id.
export const editSavedProvider = (page: Page, record: ProviderRecord) => {
  const form: ProviderForm = {
    id: record.id,
    providerName: record.providerName,
    baseUrl: record.baseUrl,
    model: record.model,
    apiKey: "",
    wireApi: record.wireApi,
    reasoningEffort: record.reasoningEffort,
    requiresOpenaiAuth: record.requiresOpenaiAuth,
    hasApiKey: record.hasApiKey,
    editedId: record.id,
  };
  if (record.apiKeyError !== undefined) form.apiKeyError = record.apiKeyError;
  if (record.source !== undefined) form.source = record.source;
  page.set({ providerForm: form });
};

// What Codex takes from the active provider: saving any of it changes only the library until a switch
// writes it into config.toml and auth.json.
const WRITTEN_TO_CODEX = ["baseUrl", "model", "wireApi", "reasoningEffort", "requiresOpenaiAuth"] as const;

function codexKeepsEarlier(form: ProviderForm, row: ProviderRecord | undefined): string | null {
  if (!row?.active || row.source === "config") return null;
  if (form.apiKey !== "") return "API Key";
  return WRITTEN_TO_CODEX.some((member) => form[member] !== row[member]) ? "设置" : null;
}

// The list may be stale (another window on the same data deleted a provider, or its key): a refused
// switch or save reads the list again (perform), so the row shows as it is now. `saved` runs after the
// save and before the form empties (the view resets its form element there). Saving the active provider
// changes what Codex uses only through a switch: the page offers it, or says Codex keeps the earlier one.
// A key typed for the old address goes to a new one only by the user's word, asked before anything is
// sent (lib/keyForNewAddress); saved without it, the form stays on the provider for the new key.
export const saveProvider = (page: Page, saved: () => void) =>
  page.runBusy("save-provider", async () => {
    const form = page.get().providerForm;
    const row = page.get().providers.find((listed) => form.id !== "" && listed.id === form.id && listed.source !== "config");
    const move = keyMoveOf(form, row);
    const keyForNewAddress = move ? askKeyForNewAddress((text) => page.confirm(text), move) : undefined;
    if (keyForNewAddress === null) return;
    const earlier = codexKeepsEarlier(form, row);
    const { keyToTypeAgain, ...answer } = await perform(page, "save_provider", {
      provider: keyForNewAddress ? { ...form, keyForNewAddress } : form,
    });
    saved();
    if (keyToTypeAgain === true) editSavedProvider(page, answer);
    else clearProviderForm(page);
    // The row was active when the form was sent: the switch is the saved provider's, as saved now.
    if (!earlier) {
      page.showToast("Provider 已保存");
      return;
    }
    const question = `Provider 已保存。Codex 仍在使用“${answer.providerName}”之前的${earlier}，直到再次切换到它。现在切换，让 Codex 使用新的${earlier}？`;
    if (page.confirm(question)) await switchProvider(page, { ...answer, source: "saved" }, false);
    else page.showToast("Provider 已保存", false, [`Codex 仍在使用之前的${earlier}，直到再次切换到“${answer.providerName}”`]);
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
    let launch: unknown = null;
    const send = async (): Promise<CodexState | null> => {
      if (!andLaunch) return await perform(page, "switch_provider", { input });
      const launched = (await perform(page, "switch_provider_and_launch", { input })) as { state?: CodexState; launch?: unknown } | null;
      launch = launched?.launch ?? null;
      return launched?.state ?? null;
    };
    if (!(await agreesToSwitch(page, input))) return;
    const switched = await offeringCodexStop(page, "切换", send);
    if (!switched.done) return;
    page.showToast(andLaunch ? "已切换并启动 Codex" : "Provider 已切换", false, switched.value?.credentialNotes);
    if (andLaunch) void followLaunch(page, launch);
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
    const notice = importNotice(answer);
    page.set({ providerNotice: notice });
    page.showToast(`已导入 ${answer.imported} 个 Provider${notice.length > 0 ? " · 详见列表上方" : ""}`);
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
    const notice = importNotice(answer);
    page.set({ providerNotice: notice });
    page.showToast(
      `已导入 ${answer.providers} Provider、${answer.mcpServers} MCP、${answer.skills} Skill` +
        (notice.length > 0 ? " · 详见列表上方" : ""),
    );
  });
