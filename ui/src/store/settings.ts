// What the application says about itself, and its online update.
import { invokeOperation } from "../core";
import { usePageState, type Page } from "./page";

export const useAbout = () => usePageState((state) => state.about);
export const useLastUpdateCheck = () => usePageState((state) => state.lastUpdateCheck);

export const checkForUpdate = (page: Page) =>
  page.runBusy("check-update", async () => {
    const answer = await invokeOperation("check_online_update", {
      currentVersion: page.get().about?.version,
      includeCurrent: true,
    });
    page.set({ lastUpdateCheck: answer });
    page.showToast(answer.hasUpdate ? `发现 Harborlite ${answer.version}` : (answer.message ?? ""));
  });

export const installUpdate = (page: Page) =>
  page.runBusy("apply-update", async () => {
    const { about, lastUpdateCheck } = page.get();
    if (!lastUpdateCheck || !page.confirm(`安装 Harborlite ${lastUpdateCheck.version}？`)) return;
    await invokeOperation("download_and_apply_update", {
      currentVersion: about?.version,
      allowCurrentVersion: lastUpdateCheck.sameVersion,
    });
    page.showToast("更新已准备，正在重启");
  });
