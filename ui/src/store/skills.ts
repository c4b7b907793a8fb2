// The skills and MCP servers of the Codex home, and where a skill is installed from.
import { invokeOperation } from "../core";
import { usePageState, type Page } from "./page";
import { perform } from "./stale";

export const useSkillsState = () => usePageState((state) => state.skillsState);
export const useSkillRepository = () => usePageState((state) => state.skillRepository);
export const useSkillBranch = () => usePageState((state) => state.skillBranch);

export const installSkillFromGithub = (page: Page) =>
  page.runBusy("github-skill", async () => {
    const { skillRepository, skillBranch } = page.get();
    const answer = await perform(page, "install_skill_github", {
      ...page.configArgs(),
      repository: skillRepository.trim(),
      branch: skillBranch.trim() || undefined,
    });
    page.showToast(answer.message);
  });

export const installSkillZip = (page: Page) =>
  page.upload("zip", "install-zip", async (bytes, file) => {
    const answer = await perform(page, "install_skill_zip", { ...page.configArgs(), fileName: file.name, bytes });
    page.showToast(answer.message);
  });

export const importExistingSkills = (page: Page) =>
  page.runBusy("import-skills", async () => {
    const answer = await perform(page, "import_existing_skills_mcp", page.configArgs());
    page.showToast(answer.message || "导入完成");
  });

export const checkSkillUpdates = (page: Page) =>
  page.runBusy("check-skills", async () => {
    const answer = await invokeOperation("check_skill_updates", page.configArgs());
    page.set({ skillsState: answer });
    const errors = answer.errors ?? [];
    page.showToast(errors.length > 0 ? `${errors.length} 项检查失败` : "更新检查完成");
  });

export const toggleSkill = (page: Page, id: string, enabled: boolean) =>
  page.runBusy(`skill-${id}`, async () => {
    await perform(page, "toggle_codex_skill", { ...page.configArgs(), id, enabled: !enabled });
  });

export const updateSkill = (page: Page, id: string) =>
  page.runBusy(`update-${id}`, async () => {
    const answer = await perform(page, "update_codex_skill", { ...page.configArgs(), id });
    page.showToast(answer.message);
  });

export const toggleMcp = (page: Page, id: string, enabled: boolean) =>
  page.runBusy(`mcp-${id}`, async () => {
    await perform(page, "toggle_codex_mcp", { ...page.configArgs(), id, enabled: !enabled });
  });
