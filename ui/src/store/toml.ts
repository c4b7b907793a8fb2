// The config.toml editor's draft (see lib/tomlDraft) and its save.
import { invokeOperation } from "../core";
import { errorText } from "../lib/errors";
import { discard, edit, fileRead, saved } from "../lib/tomlDraft";
import { usePageState, type Page } from "./page";
import { refreshStale, STALES } from "./stale";

const OVERWRITE_QUESTION =
  "config.toml 在你开始编辑后已被更改。保存会用编辑器中的文本覆盖较新的文件，那些更改将丢失。仍要保存？";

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
    if ((fresh.configText ?? "") !== draft.base && !page.confirm(OVERWRITE_QUESTION)) return;
    try {
      await invokeOperation("save_provider_toml_config", {
        input: { ...page.configArgs(), configText: draft.text, apiKey: "" },
      });
    } catch (error) {
      report(errorText(error));
      throw error;
    }
    report(null);
    page.set((state) => ({ tomlDraft: saved(state.tomlDraft, draft.text) }));
    await refreshStale(page, STALES.save_provider_toml_config);
    page.showToast("config.toml 已保存");
  });
