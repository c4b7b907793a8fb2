import { Icon, type IconName } from "../components/Icon";
import { Empty, PanelHead, Pill } from "../components/common";
import type { Frame, ViewId } from "../frame";
import { invokeOperation } from "../core";
import { baseName } from "../lib/format";
import type {
  BackupRecord,
  CodexState,
  ProviderRecord,
  RuntimeSettings,
  SkillsMcpState,
  StartupDiagnostics,
} from "../operations";

export function OverviewView(props: {
  frame: Frame;
  providers: ProviderRecord[];
  codexState: CodexState | null;
  runtime: RuntimeSettings | null;
  skillsState: SkillsMcpState;
  backups: BackupRecord[];
  diagnostics: StartupDiagnostics | null;
}) {
  const { frame, codexState } = props;
  const active = props.providers.find((provider) => provider.active === true);
  const activeName = active?.providerName || codexState?.modelProvider || "未配置";
  const activeLocation = active?.baseUrl || codexState?.codexDir || "-";

  const enableDefault = () =>
    frame.runBusy("quick-enable", async () => {
      await invokeOperation("enable_instruction", frame.configArgs());
      await frame.refreshAll();
      frame.showToast("默认指令已启用");
    });
  const disable = () =>
    frame.runBusy("quick-disable", async () => {
      await invokeOperation("disable_instruction", { ...frame.configArgs(), deleteFile: false });
      await frame.refreshAll();
      frame.showToast("指令已禁用");
    });

  const metrics: Array<[IconName, number, string, ViewId]> = [
    ["server", props.providers.length, "Provider", "providers"],
    ["blocks", props.skillsState.skills.length, "Skill", "skills"],
    ["database", props.skillsState.mcpServers.length, "MCP", "skills"],
    ["archive", props.backups.length, "备份", "backups"],
  ];

  return (
    <div className="view-stack">
      <section className="status-band">
        <div className="status-band-text">
          <p className="eyebrow">ACTIVE PROVIDER</p>
          <h2 className="ellipsis" data-testid="active-provider" title={activeName}>
            {activeName}
          </h2>
          <p className="mono muted ellipsis" data-testid="active-location" title={activeLocation}>
            {activeLocation}
          </p>
        </div>
        <div className="status-pills">
          <Pill ok={codexState?.configExists === true}>CONFIG</Pill>
          <Pill ok={codexState?.authExists === true}>AUTH</Pill>
          <Pill ok={props.runtime?.launcherAvailable === true}>CODEX</Pill>
        </div>
      </section>

      <section className="metrics">
        {metrics.map(([icon, count, label, view]) => (
          <button key={label} type="button" className="metric" onClick={() => frame.goTo(view)}>
            <span className="metric-icon">
              <Icon name={icon} size={20} />
            </span>
            <strong>{count}</strong>
            <span>{label}</span>
          </button>
        ))}
      </section>

      <section className="panel two-columns">
        <div>
          <PanelHead eyebrow="CODEX STATE" title="运行状态" />
          <dl className="rows">
            <dt>模型</dt>
            <dd>{codexState?.model || "-"}</dd>
            <dt>推理强度</dt>
            <dd>{codexState?.reasoningEffort || "-"}</dd>
            <dt>指令</dt>
            <dd>{codexState?.instructionEnabled ? baseName(codexState.instructionFile) : "未启用"}</dd>
          </dl>
          <div className="button-row">
            <button type="button" className="button primary" onClick={enableDefault}>
              启用默认指令
            </button>
            <button type="button" className="button secondary" onClick={disable}>
              禁用指令
            </button>
          </div>
        </div>
        <div>
          <PanelHead eyebrow="DIAGNOSTICS" title="启动检查" />
          {props.diagnostics === null ? (
            <Empty>暂无诊断数据</Empty>
          ) : (
            <ul className="checks">
              {props.diagnostics.checks.map((check) => (
                <li key={check.id} title={check.message}>
                  <span className={check.ok ? "check-ok" : "check-bad"}>
                    <Icon name={check.ok ? "check" : "alert"} />
                  </span>
                  <strong>{check.id}</strong>
                  <span className="mono wrap">{check.message}</span>
                </li>
              ))}
            </ul>
          )}
        </div>
      </section>
    </div>
  );
}
