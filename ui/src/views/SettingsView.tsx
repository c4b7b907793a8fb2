import { Icon } from "../components/Icon";
import { PanelHead } from "../components/common";
import { formatTime } from "../lib/format";
import { useBusy, usePage } from "../store/page";
import { checkForUpdate, installUpdate, useAbout, useLastUpdateCheck } from "../store/settings";

export function SettingsView() {
  const page = usePage();
  const about = useAbout();
  const lastCheck = useLastUpdateCheck();
  const checking = useBusy("check-update");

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
          <button type="button" className="button secondary" disabled={checking} onClick={() => void checkForUpdate(page)}>
            <Icon name="refresh" />
            检查更新
          </button>
          {lastCheck?.hasUpdate && (
            <button type="button" className="button primary" onClick={() => void installUpdate(page)}>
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
