// The skills and MCP servers of the Codex home, and where a skill is installed from.
import { invokeOperation } from "../core";
import { errorText } from "../lib/errors";
import { usePageState, type Page } from "./page";
import { perform } from "./stale";

// The start of the core's refusal to replace skill folders it did not install from this source; the
// folders' names follow, separated by ", ", up to " (".
const NOT_FROM_THIS_SOURCE = "skill folder not installed from this source: ";

function foreignSkills(error: unknown): string[] | null {
  const text = errorText(error);
  if (!text.startsWith(NOT_FROM_THIS_SOURCE)) return null;
  const rest = text.slice(NOT_FROM_THIS_SOURCE.length);
  const end = rest.indexOf(" (");
  return (end < 0 ? rest : rest.slice(0, end)).split(", ");
}

// Sends the install; when the core declines to replace folders it did not install from this source,
// asks, naming them, and sends it again with the replace flag (the core keeps a copy of each).
async function installAsking<T>(page: Page, send: (replace: boolean) => Promise<T>): Promise<T | undefined> {
  try {
    return await send(false);
  } catch (error) {
    const names = foreignSkills(error);
    if (!names) throw error;
    const listed = names.map((name) => `“${name}”`).join("、");
    if (!page.confirm(`技能文件夹 ${listed} 不是从这个来源安装的。替换它？原来的文件夹会另存一份副本。`)) return undefined;
    return await send(true);
  }
}

export const useSkillsState = () => usePageState((state) => state.skillsState);
export const useSkillRepository = () => usePageState((state) => state.skillRepository);
export const useSkillBranch = () => usePageState((state) => state.skillBranch);

export const installSkillFromGithub = (page: Page) =>
  page.runBusy("github-skill", async () => {
    const { skillRepository, skillBranch } = page.get();
    const args = { ...page.configArgs(), repository: skillRepository.trim(), branch: skillBranch.trim() || undefined };
    const answer = await installAsking(page, (replace) =>
      perform(page, "install_skill_github", replace ? { ...args, replace } : args),
    );
    if (!answer) return;
    page.showToast(answer.message);
  });

export const installSkillZip = (page: Page) =>
  page.upload("zip", "install-zip", async (bytes, file) => {
    const args = { ...page.configArgs(), fileName: file.name, bytes };
    const answer = await installAsking(page, (replace) =>
      perform(page, "install_skill_zip", replace ? { ...args, replace } : args),
    );
    if (!answer) return;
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
    // Each failure's reason comes with the toast, which is then a warning (lib/notices).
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
