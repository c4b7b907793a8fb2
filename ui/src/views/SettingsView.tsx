import { Icon } from "../components/Icon";
import { PanelHead } from "../components/common";
import { invokeOperation } from "../core";
import type { Frame } from "../frame";
import { formatTime } from "../lib/format";
import type { AboutInfo, UpdateCheckResult } from "../operations";

export function SettingsView(props: {
  frame: Frame;
  about: AboutInfo | null;
  lastCheck: UpdateCheckResult | null;
  setLastCheck: (result: UpdateCheckResult) => void;
}) {
  const { frame, about, lastCheck } = props;

  const check = () =>
    frame.runBusy("check-update", async () => {
      const answer = await invokeOperation("check_online_update", {
        currentVersion: about?.version,
        includeCurrent: true,
      });
      props.setLastCheck(answer);
      frame.showToast(answer.hasUpdate ? `发现 Harborlite ${answer.version}` : (answer.message ?? ""));
    });
  const install = () =>
    frame.runBusy("apply-update", async () => {
      if (!lastCheck || !frame.confirm(`安装 Harborlite ${lastCheck.version}？`)) return;
      await invokeOperation("download_and_apply_update", {
        currentVersion: about?.version,
        allowCurrentVersion: lastCheck.sameVersion,
      });
      frame.showToast("更新已准备，正在重启");
    });

  return (
    <div className="two-panels">
      <section className="panel">
        <PanelHead eyebrow="UPDATE" title="软件更新" />
        <dl className="rows">
          <dt>当前版本</dt>
          <dd>{about?.version || "-"}</dd>
          <dt>目标版本</dt>
          <dd>{lastCheck?.version || "-"}</dd>
          <dt>发布时间</dt>
          <dd>{formatTime(lastCheck?.publishedAt)}</dd>
          <dt>状态</dt>
          <dd>{lastCheck?.message || about?.lastUpdate?.message || "-"}</dd>
        </dl>
        <div className="button-row">
          <button type="button" className="button secondary" disabled={frame.busy.has("check-update")} onClick={check}>
            <Icon name="refresh" />
            检查更新
          </button>
          {lastCheck?.hasUpdate && (
            <button type="button" className="button primary" onClick={install}>
              <Icon name="download" />
              安装 {lastCheck.version}
            </button>
          )}
        </div>
      </section>
      <section className="panel">
        <PanelHead eyebrow="ABOUT" title="应用信息" />
        <dl className="rows">
          <dt>名称</dt>
          <dd>{about?.name || "Harborlite"}</dd>
          <dt>运行时</dt>
          <dd>{about?.runtime || "-"}</dd>
          <dt>Codex</dt>
          <dd>{about?.codexVersion || "未检测"}</dd>
          <dt>Codex 路径</dt>
          <dd className="mono wrap">{about?.codexPath || "-"}</dd>
          <dt>数据目录</dt>
          <dd className="mono wrap">{about?.dataDir || "-"}</dd>
          <dt>配置目录</dt>
          <dd className="mono wrap">{about?.configDir || "-"}</dd>
        </dl>
      </section>
    </div>
  );
}
