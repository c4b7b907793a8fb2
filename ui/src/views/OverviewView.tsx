import { Icon, type IconName } from "../components/Icon";
import { Empty, PanelHead, Pill } from "../components/common";
import type { ViewId } from "../frame";
import type { StartupCheck } from "../operations";
import { baseName } from "../lib/format";
import { useBackups } from "../store/backups";
import { useCodexState, useDiagnostics } from "../store/codex";
import { usePage } from "../store/page";
import { disableInstruction, enableDefaultInstruction } from "../store/prompts";
import { useProviders } from "../store/providers";
import { useRuntime } from "../store/runtime";
import { useSkillsState } from "../store/skills";

// What only informs is drawn apart from a warning.
const CHECK_LOOK: Record<StartupCheck["severity"], [string, IconName]> = {
  ok: ["check-ok", "check"],
  info: ["check-info", "info"],
  warning: ["check-bad", "alert"],
};

export function OverviewView() {
  const page = usePage();
  const providers = useProviders();
  const codexState = useCodexState();
  const runtime = useRuntime();
  const skillsState = useSkillsState();
  const backups = useBackups();
  const diagnostics = useDiagnostics();
  const active = providers.find((provider) => provider.active === true);
  // A config.toml that can't be used says why rather than looking unconfigured.
  const configProblem = codexState?.configProblem ?? null;
  const activeName =
    active?.providerName || (configProblem ? "config.toml 无法使用" : codexState?.modelProvider || "未配置");
  const activeLocation = active?.baseUrl || codexState?.codexDir || "-";

  // Servers of a config.toml that can't be read are unknown, not none.
  const mcpProblem = skillsState.mcpServersProblem ?? null;
  const metrics: Array<[IconName, number | string, string, ViewId, string?]> = [
    ["server", providers.length, "Provider", "providers"],
    ["blocks", skillsState.skills.length, "Skill", "skills"],
    ["database", mcpProblem ? "?" : skillsState.mcpServers.length, "MCP", "skills", mcpProblem ?? undefined],
    ["archive", backups.length, "备份", "backups"],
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
          {configProblem && (
            <p className="error-text small ellipsis" data-testid="config-problem" title={configProblem}>
              {configProblem}
            </p>
          )}
        </div>
        <div className="status-pills">
          <Pill ok={codexState?.configExists === true}>CONFIG</Pill>
          <Pill ok={codexState?.authExists === true}>AUTH</Pill>
          <Pill ok={runtime?.launcherAvailable === true}>CODEX</Pill>
        </div>
      </section>

      <section className="metrics">
        {metrics.map(([icon, count, label, view, problem]) => (
          <button
            key={label}
            type="button"
            className="metric"
            data-testid={`metric-${label}`}
            title={problem}
            onClick={() => page.goTo(view)}
          >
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
            <button type="button" className="button primary" onClick={() => void enableDefaultInstruction(page)}>
              启用默认指令
            </button>
            <button type="button" className="button secondary" onClick={() => void disableInstruction(page)}>
              禁用指令
            </button>
          </div>
        </div>
        <div>
          <PanelHead eyebrow="DIAGNOSTICS" title="启动检查" />
          {diagnostics === null ? (
            <Empty>暂无诊断数据</Empty>
          ) : (
            <ul className="checks">
              {diagnostics.checks.map((check) => (
                <li key={check.id} title={check.message} data-severity={check.severity}>
                  <span className={CHECK_LOOK[check.severity][0]}>
                    <Icon name={CHECK_LOOK[check.severity][1]} />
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
