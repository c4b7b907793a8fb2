// The saved prompts, the built-in templates, and the instruction file config.toml points to.
import { invokeOperation } from "../core";
import { EMPTY_PROMPT, type PromptForm, type SavedPrompt } from "../operations";
import { usePageState, type Page } from "./page";
import { refreshAll } from "./refresh";

export const usePrompts = () => usePageState((state) => state.prompts);
export const usePromptForm = () => usePageState((state) => state.promptForm);
export const useBuiltins = () => usePageState((state) => state.builtins);

export const editPromptForm = (page: Page, changes: Partial<PromptForm>) =>
  page.set((state) => ({ promptForm: { ...state.promptForm, ...changes } }));

export const clearPromptForm = (page: Page) => page.set({ promptForm: EMPTY_PROMPT });

export const editSavedPrompt = (page: Page, prompt: SavedPrompt) => page.set({ promptForm: { ...prompt } });

const readPrompts = async (page: Page) => page.set({ prompts: await invokeOperation("list_saved_prompts") });

// An action that changes the instruction file changes what the overview and config.toml show.
const instructionAction = (page: Page, key: string, toast: string, act: () => Promise<unknown>) =>
  page.runBusy(key, async () => {
    await act();
    await refreshAll(page);
    page.showToast(toast);
  });

export const savePrompt = (page: Page) =>
  page.runBusy("save-prompt", async () => {
    await invokeOperation("save_prompt", { prompt: page.get().promptForm });
    await readPrompts(page);
    clearPromptForm(page);
    page.showToast("Prompt 已保存");
  });

export const deletePrompt = (page: Page, id: string) =>
  page.runBusy(`delete-prompt-${id}`, async () => {
    page.set({ prompts: await invokeOperation("delete_saved_prompt", { id }) });
  });

export const enableSavedPrompt = (page: Page, id: string) =>
  instructionAction(page, `enable-prompt-${id}`, "Prompt 已启用", () =>
    invokeOperation("enable_saved_prompt", { ...page.configArgs(), id }),
  );

export const enableBuiltin = (page: Page, id: string) =>
  instructionAction(page, `enable-builtin-${id}`, "内置模板已启用", () =>
    invokeOperation("enable_instruction_template", { ...page.configArgs(), templateId: id }),
  );

export const enableDefaultInstruction = (page: Page) =>
  instructionAction(page, "quick-enable", "默认指令已启用", () => invokeOperation("enable_instruction", page.configArgs()));

export const disableInstruction = (page: Page) =>
  instructionAction(page, "quick-disable", "指令已禁用", () =>
    invokeOperation("disable_instruction", { ...page.configArgs(), deleteFile: false }),
  );

export const refreshBuiltins = (page: Page) =>
  page.runBusy("refresh-builtin", async () => {
    page.set({ builtins: await invokeOperation("refresh_builtin_prompts", page.configArgs()) });
    page.showToast("内置模板已刷新");
  });

export const rememberInstruction = (page: Page) =>
  page.runBusy("remember", async () => {
    await invokeOperation("remember_current_instruction", page.configArgs());
    await readPrompts(page);
    page.showToast("当前指令已保存");
  });
