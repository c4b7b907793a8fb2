// The config.toml editor's draft (see lib/tomlDraft) and its save.
import { invokeOperation } from "../core";
import { errorText, OperationError } from "../lib/errors";
import { discard, edit, fileRead, saved } from "../lib/tomlDraft";
import { usePageState, type Page } from "./page";
import { offerCodexStop, offeringCodexStop } from "./runtime";
import { refreshStale, STALES } from "./stale";

const OVERWRITE_WARNING = "config.toml 在你开始编辑后已被更改。保存会用编辑器中的文本覆盖较新的文件，那些更改将丢失。";
const unreadableWarning = (problem: string | null) =>
  `config.toml 无法在编辑器中显示（${problem ?? "无法读取"}）。保存会用编辑器中的文本替换整个文件，原内容将丢失。`;
const keyWarning = (baseUrl: string | null) =>
  `保存后当前 Provider 的地址是 ${baseUrl ?? "（未知）"}，不是 auth.json 中的 API Key 所属的地址：` +
  "该 API Key 将从 auth.json 中移除，以免它被发往另一个主机。";
// What the core's one credential rule will write besides the text (a key taken out, a table made to ask
// for no OpenAI auth so a ChatGPT login isn't sent to its host), and which credential Codex then uses.
const credentialWarning = (notes: readonly string[]) =>
  ["保存后（凭据只发往它所属的主机）：", ...notes.map((note) => `· ${note}`)].join("\n");

export const useTomlDraft = () => usePageState((state) => state.tomlDraft);

export const editToml = (page: Page, text: string) => page.set((state) => ({ tomlDraft: edit(state.tomlDraft, text) }));

export const discardToml = (page: Page) => page.set((state) => ({ tomlDraft: discard(state.tomlDraft) }));

// `report` gets the failed save's text (a parse error names a line and a column), or null once a save
// went through.
export const saveToml = (page: Page, report: (error: string | null) => void) =>
  page.runBusy("save-toml", async () => {
    // The draft as the user saw it when saving: the read below may move it on.
    const draft = page.get().tomlDraft;
    // Read the file again: the text the edit started from must still be the file, or the user says so.
    const fresh = await invokeOperation("get_codex_state", page.configArgs());
    page.set((state) => ({ tomlDraft: fileRead(state.tomlDraft, fresh.codexDir, fresh.configText ?? "") }));
    if (fresh.codexDir !== draft.home && draft.home !== "") {
      throw new Error(`CODEX_HOME 已切换，修改未保存到 ${fresh.codexDir}`);
    }
    const freshText = fresh.configText ?? "";
    if (draft.text === draft.base && freshText !== draft.base) {
      // Nothing was edited: the editor now shows the file, and nothing is written back over it.
      await refreshStale(page, ["codexState"]);
      page.showToast("config.toml 已被更改，编辑器已载入最新内容");
      return;
    }
    // Every consequence the user has not seen is named in one question before anything is written;
    // a text the file holds already overwrites nothing.
    const warnings: string[] = [];
    if (fresh.configUnreadable) warnings.push(unreadableWarning(fresh.configProblem));
    else if (freshText !== draft.base && freshText !== draft.text) warnings.push(OVERWRITE_WARNING);
    const preview = await invokeOperation("preview_provider_toml_save", {
      input: { ...page.configArgs(), configText: draft.text },
    });
    // A save the core would refuse (Codex would refuse the result, or log out) is not offered.
    if (preview.refusal) {
      report(preview.refusal);
      throw new OperationError(preview.refusal);
    }
    if (preview.removesApiKey) warnings.push(keyWarning(preview.baseUrl));
    if (preview.credentialNotes?.length) warnings.push(credentialWarning(preview.credentialNotes));
    if (warnings.length > 0 && !page.confirm([...warnings, "仍要保存？"].join("\n\n"))) return;
    const save = () =>
      invokeOperation("save_provider_toml_config", { input: { ...page.configArgs(), configText: draft.text, apiKey: "" } });
    const saving = await offeringCodexStop(page, "保存", save).catch(async (error: unknown) => {
      report(errorText(error));
      // A save that failed after writing ("… is complete, but …") changed the files: the views follow.
      await refreshStale(page, STALES.save_provider_toml_config).catch(() => undefined);
      throw error;
    });
    if (!saving.done) return;
    const answer = saving.value;
    report(null);
    page.set((state) => ({ tomlDraft: saved(state.tomlDraft, draft.text) }));
    if (answer.nothingToSave) {
      page.showToast("config.toml 没有修改，无需保存");
      return;
    }
    await refreshStale(page, STALES.save_provider_toml_config);
    page.showToast("config.toml 已保存", false, answer.credentialNotes);
    await offerCodexStop(page, answer.codexDaemon);
  });
