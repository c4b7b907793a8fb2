// The saved prompts, the built-in templates, and the instruction file config.toml points to.
import { EMPTY_PROMPT, type PromptForm, type SavedPrompt } from "../operations";
import { usePageState, type Page } from "./page";
import { perform } from "./stale";

export const usePrompts = () => usePageState((state) => state.prompts);
export const usePromptForm = () => usePageState((state) => state.promptForm);
export const useBuiltins = () => usePageState((state) => state.builtins);

export const editPromptForm = (page: Page, changes: Partial<PromptForm>) =>
  page.set((state) => ({ promptForm: { ...state.promptForm, ...changes } }));

export const clearPromptForm = (page: Page) => page.set({ promptForm: EMPTY_PROMPT });

export const editSavedPrompt = (page: Page, { id, title, filename, content }: SavedPrompt) =>
  page.set({ promptForm: { id, title, filename, content } });

const instructionAction = (page: Page, key: string, toast: string, act: () => Promise<unknown>) =>
  page.runBusy(key, async () => {
    await act();
    page.showToast(toast);
  });

export const savePrompt = (page: Page) =>
  page.runBusy("save-prompt", async () => {
    await perform(page, "save_prompt", { prompt: page.get().promptForm });
    clearPromptForm(page);
    page.showToast("Prompt 已保存");
  });

// Deleting a saved prompt leaves the instruction file alone: the enabled one's text stays in force until
// the instruction is disabled or another is enabled, and a question says so before the enabled one goes.
export const deletePrompt = (page: Page, prompt: SavedPrompt) =>
  page.runBusy(`delete-prompt-${prompt.id}`, async () => {
    const file = page.get().codexState?.instructionFile;
    if (
      prompt.active &&
      !page.confirm(
        `删除 Prompt“${prompt.title}”？它是当前启用的指令：删除只移除这条记录，指令文件${file ? ` ${file} ` : ""}及其内容保持不变，Codex 仍会使用它；如需停用，请在概览中点“禁用指令”。`,
      )
    )
      return;
    await perform(page, "delete_saved_prompt", { id: prompt.id });
    page.showToast(prompt.active ? "Prompt 已删除，指令文件保持启用" : "Prompt 已删除");
  });

export const enableSavedPrompt = (page: Page, id: string) =>
  instructionAction(page, `enable-prompt-${id}`, "Prompt 已启用", () =>
    perform(page, "enable_saved_prompt", { ...page.configArgs(), id }),
  );

export const enableBuiltin = (page: Page, id: string) =>
  instructionAction(page, `enable-builtin-${id}`, "内置模板已启用", () =>
    perform(page, "enable_instruction_template", { ...page.configArgs(), templateId: id }),
  );

export const enableDefaultInstruction = (page: Page) =>
  instructionAction(page, "quick-enable", "默认指令已启用", () => perform(page, "enable_instruction", page.configArgs()));

export const disableInstruction = (page: Page) =>
  instructionAction(page, "quick-disable", "指令已禁用", () =>
    perform(page, "disable_instruction", { ...page.configArgs(), deleteFile: false }),
  );

export const refreshBuiltins = (page: Page) =>
  page.runBusy("refresh-builtin", async () => {
    const builtins = await perform(page, "refresh_builtin_prompts", page.configArgs());
    page.set({ builtins });
    // Each failure's reason comes with the toast (lib/notices); none refreshed is a failure.
    const failed = builtins.filter((template) => template.error).length;
    if (failed > 0 && failed === builtins.length) page.showToast("内置模板刷新失败", true);
    else page.showToast(failed > 0 ? `内置模板已刷新，${failed} 个失败` : "内置模板已刷新");
  });

export const rememberInstruction = (page: Page) =>
  page.runBusy("remember", async () => {
    await perform(page, "remember_current_instruction", page.configArgs());
    page.showToast("当前指令已保存");
  });
